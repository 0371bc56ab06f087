/*
 * Reads and writes the schedule's dependency graph, and instantiates the schedule's record codec.
 * Writing copies the graph into a StoredGraph, with node weights and source/target edges by index,
 * then writes that record. Reading first parses a whole StoredGraph. It then checks the edge
 * property, both counts and every edge's endpoints. Finally it rebuilds the graph by adding all
 * nodes and then all edges in stored order. The element codecs enforce the stored form: node_holes
 * must be empty, and each edge is a three-item tuple whose weight is null.
 */
#include "artifact/schedule_cbor.hpp"

#include <cstddef>
#include <string>
#include <variant>

#include "artifact/schedule_record.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/cbor_record.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace schedule_codecs {

// Only the first element is looked at. An empty list succeeds. Otherwise that element is read as
// an index first, so a malformed one fails with its own error, and then the non-empty list is
// refused.
CborResult<std::monostate> NodeHolesCodec::read(CborReader& r) {
  CborList list = KS_TRY(r.begin_list());
  const bool any = KS_TRY(r.next_element(list));
  if (!any) return std::monostate{};
  KS_TRY(read_list_element<U32Codec>(r, list));
  return semantic_error("Graph can not have holes in the node set, found non-empty node_holes");
}

// The text's position in kEdgePropertyNames becomes the enum value: "undirected" is 0 (Undirected)
// and "directed" is 1 (Directed).
CborResult<EdgeProperty> EdgePropertyCodec::read(CborReader& r) {
  return static_cast<EdgeProperty>(KS_TRY(read_cbor_unit_variant(r, kEdgePropertyNames)));
}

CborResult<std::monostate> UnitElem::read(CborReader& r) {
  const CborHead h = KS_TRY(r.next_untagged());
  if (!h.is_null_or_undefined()) return semantic_error(invalid_type_message(CborReader::describe(h), "unit"));
  return std::monostate{};
}

// read_absent is checked first so that a null or undefined entry gets the hole message rather than
// a list-type error.
CborResult<Edge> EdgeElem::read(CborReader& r) {
  if (KS_TRY(r.read_absent())) {
    return semantic_error("Graph can not have holes in the edge set, found None, expected edge");
  }
  CborList list = KS_TRY(r.begin_list());
  // Items are read by position out of three, then the tuple is closed; for example, [0, 2, null]
  // gives Edge{0, 2}.
  const Index source = KS_TRY(read_tuple_item<U32Codec>(r, list, 0, 3));
  const Index target = KS_TRY(read_tuple_item<U32Codec>(r, list, 1, 3));
  KS_TRY(read_tuple_item<UnitElem>(r, list, 2, 3));
  KS_TRY_VOID(end_tuple(r, list, 3));
  return Edge{source, target};
}

}  // namespace schedule_codecs

using schedule_codecs::EdgeProperty;
using schedule_codecs::Index;

// StoredGraph's edge_property keeps its default, Directed, and node_holes stays empty; only nodes
// and edges come from the graph.
void write_graph(CborWriter& w, const BlockGraph& graph) {
  StoredGraph stored;
  stored.nodes.reserve(graph.node_count());
  for (std::size_t i = 0; i < graph.node_count(); ++i) stored.nodes.push_back(graph.weight(static_cast<Index>(i)));
  stored.edges.reserve(graph.edge_count());
  for (std::size_t e = 0; e < graph.edge_count(); ++e) {
    stored.edges.emplace_back(graph.edge_source(static_cast<Index>(e)), graph.edge_target(static_cast<Index>(e)));
  }
  write_record_cbor(w, stored);
}

CborResult<BlockGraph> read_graph(CborReader& r) {
  StoredGraph stored = KS_TRY(read_record_cbor<StoredGraph>(r));
  // All checks run on the stored form before a BlockGraph is built, so a refused input never
  // yields a partly built graph.
  if (stored.edge_property == EdgeProperty::Undirected) {
    return semantic_error("graph edge property mismatch, expected Directed, found Undirected");
  }
  // The all-ones index ends the graph's edge lists, so it cannot number one.
  if (stored.nodes.size() >= BlockGraph::kEnd) {
    return semantic_error("invalid size: graph node count " + std::to_string(stored.nodes.size()) +
                          " exceeds index type maximum 4294967295");
  }
  // Edge count gets the same kEnd limit as the node count.
  if (stored.edges.size() >= BlockGraph::kEnd) {
    return semantic_error("invalid size: graph edge count " + std::to_string(stored.edges.size()) +
                          " exceeds index type maximum 4294967295");
  }
  BlockGraph graph;
  for (BlockId id : stored.nodes) graph.add_node(id);
  // Only the larger endpoint is compared with the node count, which covers both endpoints. For
  // example, with 3 nodes the edge (1, 3) is refused, reporting node index `3` and bound 3.
  const std::size_t bound = stored.nodes.size();
  for (const auto& [source, target] : stored.edges) {
    const Index larger = source > target ? source : target;
    if (larger >= bound) {
      return semantic_error("invalid value: node index `" + std::to_string(larger) +
                            "` does not exist in graph with node bound " + std::to_string(bound));
    }
    graph.add_edge(source, target);
  }
  return graph;
}

// The schedule's record codec, built from its field list in schedule_record.hpp.
template struct RecordCborCodec<ExecutionSchedule>;

}  // namespace kestavo
