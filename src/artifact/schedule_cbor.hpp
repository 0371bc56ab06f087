#pragma once
// CBOR forms of the execution schedule and its dependency graph, and of the
// plan's execution order (a list of block ids).
//
// Schedule: {"order", "position", "graph", "block_to_node", "node_to_block"}.
// Graph: {"nodes": [block id of node i, ...], "node_holes": [],
// "edge_property": "directed", "edges": [[source, target, null], ...]},
// nodes and edges in index order, so a graph read back has the same edge
// numbering and neighbour order as the one written.

#include <string_view>
#include <tuple>

#include "artifact/id_containers.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "plan/execution_schedule.hpp"

namespace kestavo {

void write_graph(CborWriter& w, const BlockGraph& graph);
// The graph map; after it is read whole, the graph is built: an undirected
// one, too many nodes or edges, or an edge to a node past the node count
// are refused. Self-loops and repeated edges are kept.
CborResult<BlockGraph> read_graph(CborReader& r);

// Every key required; nothing is checked between them.
extern template struct RecordCborCodec<ExecutionSchedule>;

// The graph as stored (artifact/schedule_record.hpp).
struct StoredGraph;

// As field codecs (the plan's optional schedule wraps its codec in
// OptionalCodec).
struct GraphCborCodec {
  static constexpr std::string_view written_kind = "record";
  using value_type = BlockGraph;
  using written_records = std::tuple<StoredGraph>;
  static void write(CborWriter& w, const BlockGraph& graph) { write_graph(w, graph); }
  static CborResult<BlockGraph> read(CborReader& r) { return read_graph(r); }
};

// The plan's execution order.
using ExecutionOrderCborCodec = BlockIdListCodec;

}  // namespace kestavo
