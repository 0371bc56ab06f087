#pragma once
// The field lists of the execution schedule and of its graph as stored
// (codec/record.hpp), with the graph's own codecs.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "artifact/id_containers.hpp"
#include "artifact/schedule_cbor.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "plan/execution_schedule.hpp"

namespace kestavo {
namespace schedule_codecs {

using Index = BlockGraph::Index;
using Edge = std::pair<Index, Index>;

enum class EdgeProperty : std::uint8_t { Undirected, Directed };
inline constexpr std::array<std::string_view, 2> kEdgePropertyNames{"undirected", "directed"};

// Always written empty. Read: a list whose first element, if any, is read
// as a node index and then refused, since nodes are numbered densely.
struct NodeHolesCodec {
  static constexpr std::string_view written_kind = "empty list";
  static void write(CborWriter& w, std::monostate) { w.array(0); }
  static CborResult<std::monostate> read(CborReader& r);
};

struct EdgePropertyCodec {
  static constexpr std::string_view written_kind = "names";
  static constexpr const auto& written_names = kEdgePropertyNames;
  static void write(CborWriter& w, EdgeProperty p) { w.text(kEdgePropertyNames[static_cast<std::size_t>(p)]); }
  static CborResult<EdgeProperty> read(CborReader& r);
};

// An edge's weight: none, written as null; null or undefined read.
struct UnitElem {
  static constexpr std::string_view written_kind = "null";
  using value_type = std::monostate;
  static void write(CborWriter& w, std::monostate) { w.null(); }
  static CborResult<std::monostate> read(CborReader& r);
  static CborResult<std::monostate> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "unit")); }
};

// One edge, [source, target, null]; a null or undefined entry would be a
// hole in the edge numbering and is refused.
struct EdgeElem {
  static constexpr std::string_view written_kind = "edge";
  using value_type = Edge;
  static void write(CborWriter& w, const Edge& e) {
    w.array(3);
    w.uint(e.first);
    w.uint(e.second);
    w.null();
  }
  static CborResult<Edge> read(CborReader& r);
  static CborResult<Edge> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "option")); }
};

}  // namespace schedule_codecs

// The graph as stored.
struct StoredGraph {
  std::vector<BlockId> nodes;
  std::monostate node_holes;  // always empty
  schedule_codecs::EdgeProperty edge_property = schedule_codecs::EdgeProperty::Directed;
  std::vector<schedule_codecs::Edge> edges;
};

template <>
struct RecordFields<StoredGraph> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<BlockIdCodec>>("nodes", &StoredGraph::nodes, kRequired),
      field<schedule_codecs::NodeHolesCodec>("node_holes", &StoredGraph::node_holes),
      field<schedule_codecs::EdgePropertyCodec>("edge_property", &StoredGraph::edge_property, kRequired),
      field<ListCodec<schedule_codecs::EdgeElem>>("edges", &StoredGraph::edges, kRequired),
  };
};

template <>
struct RecordFields<ExecutionSchedule> {
  static constexpr auto fields = std::tuple{
      field<BlockIdListCodec>("order", &ExecutionSchedule::order, kRequired),
      field<MapCodec<SortedMap<BlockId, std::uint64_t>, BlockIdCodec, U64Codec>>(
          "position", &ExecutionSchedule::position, kRequired),
      field<GraphCborCodec>("graph", &ExecutionSchedule::graph, kRequired),
      field<MapCodec<SortedMap<BlockId, schedule_codecs::Index>, BlockIdCodec, U32Codec>>(
          "block_to_node", &ExecutionSchedule::block_to_node, kRequired),
      field<MapCodec<SortedMap<schedule_codecs::Index, BlockId>, U32Codec, BlockIdCodec>>(
          "node_to_block", &ExecutionSchedule::node_to_block, kRequired),
  };
};

}  // namespace kestavo
