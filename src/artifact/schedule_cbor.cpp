#include "artifact/schedule_cbor.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "codec/cbor_containers.hpp"
#include "codec/cbor_record.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

using Index = BlockGraph::Index;
using Edge = std::pair<Index, Index>;

enum class EdgeProperty : std::uint8_t { Undirected, Directed };
constexpr std::array<std::string_view, 2> kEdgePropertyNames{"undirected", "directed"};

}  // namespace

// The graph as stored.
struct StoredGraph {
  std::vector<BlockId> nodes;
  std::monostate node_holes;  // always empty
  EdgeProperty edge_property = EdgeProperty::Directed;
  std::vector<Edge> edges;
};

namespace {

// Always written empty. Read: a list whose first element, if any, is read
// as a node index and then refused, since nodes are numbered densely.
struct NodeHolesCodec {
  static void write(CborWriter& w, std::monostate) { w.array(0); }
  static CborResult<std::monostate> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    const bool any = KS_TRY(r.next_element(list));
    if (!any) return std::monostate{};
    KS_TRY(read_list_element<U32Codec>(r, list));
    return semantic_error("Graph can not have holes in the node set, found non-empty node_holes");
  }
};

struct EdgePropertyCodec {
  static void write(CborWriter& w, EdgeProperty p) { w.text(kEdgePropertyNames[static_cast<std::size_t>(p)]); }
  static CborResult<EdgeProperty> read(CborReader& r) {
    return static_cast<EdgeProperty>(KS_TRY(read_cbor_unit_variant(r, kEdgePropertyNames)));
  }
};

// An edge's weight: none, written as null; null or undefined read.
struct UnitElem {
  using value_type = std::monostate;
  static void write(CborWriter& w, std::monostate) { w.null(); }
  static CborResult<std::monostate> read(CborReader& r) {
    const CborHead h = KS_TRY(r.next_untagged());
    if (!h.is_null_or_undefined()) return semantic_error(invalid_type_message(CborReader::describe(h), "unit"));
    return std::monostate{};
  }
  static CborResult<std::monostate> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "unit")); }
};

// One edge, [source, target, null]; a null or undefined entry would be a
// hole in the edge numbering and is refused.
struct EdgeElem {
  using value_type = Edge;
  static void write(CborWriter& w, const Edge& e) {
    w.array(3);
    w.uint(e.first);
    w.uint(e.second);
    w.null();
  }
  static CborResult<Edge> read(CborReader& r) {
    if (KS_TRY(r.read_absent())) {
      return semantic_error("Graph can not have holes in the edge set, found None, expected edge");
    }
    CborList list = KS_TRY(r.begin_list());
    const Index source = KS_TRY(read_tuple_item<U32Codec>(r, list, 0, 3));
    const Index target = KS_TRY(read_tuple_item<U32Codec>(r, list, 1, 3));
    KS_TRY(read_tuple_item<UnitElem>(r, list, 2, 3));
    KS_TRY_VOID(end_tuple(r, list, 3));
    return Edge{source, target};
  }
  static CborResult<Edge> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "option")); }
};

}  // namespace

template <>
struct RecordFields<StoredGraph> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<BlockIdCodec>>("nodes", &StoredGraph::nodes, kRequired),
      field<NodeHolesCodec>("node_holes", &StoredGraph::node_holes),
      field<EdgePropertyCodec>("edge_property", &StoredGraph::edge_property, kRequired),
      field<ListCodec<EdgeElem>>("edges", &StoredGraph::edges, kRequired),
  };
};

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
  if (stored.edge_property == EdgeProperty::Undirected) {
    return semantic_error("graph edge property mismatch, expected Directed, found Undirected");
  }
  // The all-ones index ends the graph's edge lists, so it cannot number one.
  if (stored.nodes.size() >= BlockGraph::kEnd) {
    return semantic_error("invalid size: graph node count " + std::to_string(stored.nodes.size()) +
                          " exceeds index type maximum 4294967295");
  }
  if (stored.edges.size() >= BlockGraph::kEnd) {
    return semantic_error("invalid size: graph edge count " + std::to_string(stored.edges.size()) +
                          " exceeds index type maximum 4294967295");
  }
  BlockGraph graph;
  for (BlockId id : stored.nodes) graph.add_node(id);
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

template <>
struct RecordFields<ExecutionSchedule> {
  static constexpr auto fields = std::tuple{
      field<BlockIdListCodec>("order", &ExecutionSchedule::order, kRequired),
      field<MapCodec<SortedMap<BlockId, std::uint64_t>, BlockIdCodec, U64Codec>>(
          "position", &ExecutionSchedule::position, kRequired),
      field<GraphCborCodec>("graph", &ExecutionSchedule::graph, kRequired),
      field<MapCodec<SortedMap<BlockId, Index>, BlockIdCodec, U32Codec>>(
          "block_to_node", &ExecutionSchedule::block_to_node, kRequired),
      field<MapCodec<SortedMap<Index, BlockId>, U32Codec, BlockIdCodec>>(
          "node_to_block", &ExecutionSchedule::node_to_block, kRequired),
  };
};

template struct RecordCborCodec<ExecutionSchedule>;

}  // namespace kestavo
