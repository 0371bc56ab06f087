/*
 * Tests the CBOR form of an ExecutionSchedule and of its BlockGraph. The schedule record holds
 * order, position, graph, block_to_node and node_to_block. The graph record holds nodes,
 * node_holes, edge_property and edges, where each edge is a three-element array of source, target
 * and a null weight. The tests check exact bytes and a round trip that keeps edge numbering and so
 * neighbour order. They also check alternative encodings the readers accept, and refusals with
 * their exact messages, through write_graph and read_graph and through the schedule's writer and
 * reader.
 */
#include "artifact/schedule_cbor.hpp"

#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

using namespace test;

using Index = BlockGraph::Index;

const std::string kNodes = text_hex("nodes");
const std::string kHoles = text_hex("node_holes");
// "edge_property" has 13 bytes, so its text head is 0x60 + 13 = 0x6D.
const std::string kProperty = "6D " + bytes_to_hex("edge_property");
const std::string kDirected = text_hex("directed");
const std::string kEdges = text_hex("edges");
// The bytes write_graph gives for an empty BlockGraph, as GraphExamples checks. The schedule tests
// reuse them as the graph entry.
const std::string kEmptyGraph =
    "A4 65 6E 6F 64 65 73 80 6A 6E 6F 64 65 5F 68 6F 6C 65 73 80 6D 65 64 67 65 5F 70 72 6F 70 65 72 74 79 68 64 69 "
    "72 65 63 74 65 64 65 65 64 67 65 73 80";

std::string id_hex(unsigned idx, unsigned version) {
  return write_hex([&](CborWriter& w) { write_id_fields(w, idx, version); });
}

// Nodes and edges of a graph in index order.
struct GraphParts {
  std::vector<BlockId> nodes;
  std::vector<std::pair<Index, Index>> edges;
  friend bool operator==(const GraphParts&, const GraphParts&) = default;
};
GraphParts parts(const BlockGraph& g) {
  GraphParts p;
  for (Index i = 0; i < g.node_count(); ++i) p.nodes.push_back(g.weight(i));
  for (Index e = 0; e < g.edge_count(); ++e) p.edges.emplace_back(g.edge_source(e), g.edge_target(e));
  return p;
}
// Copies the successor range into a vector so it can be compared.
std::vector<Index> successors(const BlockGraph& g, Index n) {
  std::vector<Index> out;
  for (Index s : g.successors(n)) out.push_back(s);
  return out;
}

void expect_same_schedule(const ExecutionSchedule& a, const ExecutionSchedule& b) {
  EXPECT_EQ(a.order, b.order);
  EXPECT_EQ(a.position, b.position);
  // The graphs are compared through parts, which compares nodes and edges by index.
  EXPECT_EQ(parts(a.graph), parts(b.graph));
  EXPECT_EQ(a.block_to_node, b.block_to_node);
  EXPECT_EQ(a.node_to_block, b.node_to_block);
}

// Three blocks, distinct values in every field, a repeated edge and a
// self-loop.
ExecutionSchedule sample() {
  ExecutionSchedule s;
  const BlockId a{4, 1}, b{9, 3}, c{300, 5};
  for (BlockId id : {a, b, c}) {
    // Nodes receive indexes 0, 1 and 2 in insertion order, so a, b and c map to 0, 1 and 2. The
    // order field below lists b first.
    const Index n = s.graph.add_node(id);
    s.block_to_node[id] = n;
    s.node_to_block[n] = id;
  }
  s.graph.add_edge(0, 2);
  s.graph.add_edge(1, 2);
  // Edge 0→2 is added a second time, so it appears twice in the edge list.
  s.graph.add_edge(0, 2);
  s.graph.add_edge(2, 2);
  s.order = {b, a, c};
  s.position = {{b, 0}, {a, 1}, {c, 2}};
  return s;
}

TEST(ScheduleCbor, GraphExamples) {
  EXPECT_EQ(write_hex([](CborWriter& w) { write_graph(w, BlockGraph{}); }), kEmptyGraph);
  EXPECT_EQ(parts(read_value(kEmptyGraph, read_graph)), GraphParts{});

  BlockGraph g;
  g.add_node(BlockId{1, 1});
  g.add_node(BlockId{2, 1});
  g.add_edge(0, 1);
  const std::string hex = write_hex([&](CborWriter& w) { write_graph(w, g); });
  // Each edge is a three-element array (83) of source, target and a null weight (F6).
  EXPECT_EQ(hex, "A4 " + kNodes + " 82 " + id_hex(1, 1) + " " + id_hex(2, 1) + " " + kHoles + " 80 " + kProperty +
                     " " + kDirected + " " + kEdges + " 81 83 00 01 F6");
}

TEST(ScheduleCbor, WrittenAndReadBack) {
  const ExecutionSchedule s = sample();
  const std::string hex = write_hex([&](CborWriter& w) { write_execution_schedule(w, s); });
  const std::string b_hex = id_hex(9, 3), a_hex = id_hex(4, 1), c_hex = id_hex(300, 5);
  // The edges appear in insertion order, with the repeated 0→2 written twice and the self-loop 2→2
  // last.
  const std::string graph = "A4 " + kNodes + " 83 " + a_hex + " " + b_hex + " " + c_hex + " " + kHoles + " 80 " +
                            kProperty + " " + kDirected + " " + kEdges +
                            " 84 83 00 02 F6 83 01 02 F6 83 00 02 F6 83 02 02 F6";
  // The position and block_to_node maps list ids in key order (a, b, c), while order keeps b, a,
  // c. The node_to_block map is keyed by node index.
  EXPECT_EQ(hex, "A5 " + text_hex("order") + " 83 " + b_hex + " " + a_hex + " " + c_hex + " " + text_hex("position") +
                     " A3 " + a_hex + " 01 " + b_hex + " 00 " + c_hex + " 02 " + text_hex("graph") + " " + graph +
                     " " + text_hex("block_to_node") + " A3 " + a_hex + " 00 " + b_hex + " 01 " + c_hex + " 02 " +
                     text_hex("node_to_block") + " A3 00 " + a_hex + " 01 " + b_hex + " 02 " + c_hex);
  const ExecutionSchedule back = read_value(hex, read_execution_schedule);
  expect_same_schedule(back, s);
  // Edge numbering, and so the neighbour order, survive.
  EXPECT_EQ(successors(back.graph, 0), successors(s.graph, 0));
  // Node 2's only successor is itself, through the self-loop.
  EXPECT_EQ(successors(back.graph, 2), (std::vector<Index>{2}));
  EXPECT_EQ(back.dependents_of(BlockId{4, 1}), s.dependents_of(BlockId{4, 1}));

  // A schedule without blocks.
  const std::string empty = write_hex([](CborWriter& w) { write_execution_schedule(w, ExecutionSchedule{}); });
  EXPECT_EQ(empty, "A5 " + text_hex("order") + " 80 " + text_hex("position") + " A0 " + text_hex("graph") + " " +
                       kEmptyGraph + " " + text_hex("block_to_node") + " A0 " + text_hex("node_to_block") + " A0");
  expect_same_schedule(read_value(empty, read_execution_schedule), ExecutionSchedule{});
}

TEST(ScheduleCbor, OtherAcceptedForms) {
  // Keys reordered, node_holes absent, byte-string keys, an unknown key,
  // the one-entry-map form of the edge property, undefined weights, tags.
  const std::string graph = "BF " + kEdges + " 9F 83 01 00 F7 FF 45 6E 6F 64 65 73 82 " + id_hex(1, 2) + " C1 " +
                            id_hex(2, 1) + " " + text_hex("x") + " 80 " + kProperty + " A1 " + kDirected + " F6 FF";
  const BlockGraph g = read_value(graph, read_graph);
  EXPECT_EQ(parts(g), (GraphParts{{BlockId{1, 3}, BlockId{2, 1}}, {{1, 0}}}));
  // node_holes given empty, as an array or a byte string.
  for (const char* holes : {"80", "40"}) {
    const std::string hex = "A4 " + kNodes + " 80 " + kHoles + " " + holes + " " + kProperty + " " + kDirected + " " +
                            kEdges + " 40";
    EXPECT_EQ(parts(read_value(hex, read_graph)), GraphParts{}) << holes;
  }
  // Later equal keys win in the three maps.
  const std::string schedule = "A5 " + text_hex("order") + " 40 " + text_hex("position") + " A2 " + id_hex(1, 0) +
                               " 05 " + id_hex(1, 1) + " 06 " + text_hex("graph") + " " + kEmptyGraph + " " +
                               text_hex("block_to_node") + " A2 " + id_hex(1, 1) + " 07 " + id_hex(1, 1) + " 08 " +
                               text_hex("node_to_block") + " A2 03 " + id_hex(5, 1) + " 03 " + id_hex(6, 1);
  const ExecutionSchedule s = read_value(schedule, read_execution_schedule);
  EXPECT_EQ(s.position, (SortedMap<BlockId, std::uint64_t>{{BlockId{1, 1}, 6}}));
  EXPECT_EQ(s.block_to_node, (SortedMap<BlockId, Index>{{BlockId{1, 1}, 8}}));
  EXPECT_EQ(s.node_to_block, (SortedMap<Index, BlockId>{{3, BlockId{6, 1}}}));
}

TEST(ScheduleCbor, GraphRefusals) {
  // Builds a three-entry graph map without node_holes, which the reader does not require.
  const auto graph = [](const std::string& nodes, const std::string& property, const std::string& edges) {
    return "A3 " + kNodes + " " + nodes + " " + kProperty + " " + property + " " + kEdges + " " + edges;
  };
  const std::string two = "82 " + id_hex(1, 1) + " " + id_hex(2, 1);
  // An edge's endpoints must be below the node count. For example, 0→5 is refused when there are 2
  // nodes. Edges given as a byte string have their bytes read as array elements, so 43 00 01 02
  // fails on the weight 2.
  const std::pair<std::string, const char*> cases[] = {
      {"80", "invalid type: sequence, expected map"},
      {"A0", "missing field `nodes`"},
      {"A1 " + kNodes + " 80", "missing field `edge_property`"},
      {"A2 " + kNodes + " 80 " + kProperty + " " + kDirected, "missing field `edges`"},
      {"A2 " + kEdges + " 80 " + kHoles + " 80", "missing field `nodes`"},
      {"A2 " + kNodes + " 80 " + kNodes + " FF", "duplicate field `nodes`"},
      {"A2 " + kHoles + " 80 " + kHoles + " FF", "duplicate field `node_holes`"},
      {"A2 " + kProperty + " " + kDirected + " " + kProperty + " FF", "duplicate field `edge_property`"},
      {"A2 " + kEdges + " 80 " + kEdges + " FF", "duplicate field `edges`"},
      {"A4 " + kNodes + " 80 " + kHoles + " 81 00 " + kProperty + " " + kDirected + " " + kEdges + " 80",
       "Graph can not have holes in the node set, found non-empty node_holes"},
      {"A1 " + kHoles + " 41 00", "Graph can not have holes in the node set, found non-empty node_holes"},
      {"A1 " + kHoles + " 81 20", "unexpected negative integer"},
      {"A1 " + kHoles + " A0", "invalid type: map, expected array"},
      {graph("80", text_hex("undirected"), "80"), "graph edge property mismatch, expected Directed, found Undirected"},
      {graph("80", text_hex("mixed"), "80"), "unknown variant `mixed`, expected `undirected` or `directed`"},
      {graph("80", "48 " + bytes_to_hex("directed"), "80"), "invalid type: bytes, expected enum"},
      {graph("80", "00", "80"), "invalid type: integer `0`, expected enum"},
      {graph(two, kDirected, "81 83 00 05 F6"), "invalid value: node index `5` does not exist in graph with node bound 2"},
      {graph("80", kDirected, "81 83 00 00 F6"), "invalid value: node index `0` does not exist in graph with node bound 0"},
      {graph(two, kDirected, "81 82 00 01"), "invalid length 2, expected a tuple of size 3"},
      {graph(two, kDirected, "81 84 00 01 F6 F6"), "invalid length 4, expected a tuple of size 3"},
      {graph(two, kDirected, "81 83 00 01 00"), "invalid type: integer `0`, expected unit"},
      {graph(two, kDirected, "81 F6"), "Graph can not have holes in the edge set, found None, expected edge"},
      {graph(two, kDirected, "81 F7"), "Graph can not have holes in the edge set, found None, expected edge"},
      {graph(two, kDirected, "41 00"), "invalid type: integer `0`, expected option"},
      {graph(two, kDirected, "81 43 00 01 02"), "invalid type: integer `2`, expected unit"},
      {graph(two, kDirected, "81 42 00 01"), "invalid length 2, expected a tuple of size 3"},
      {graph(two, kDirected, "A0"), "invalid type: map, expected array"},
      {graph(two, kDirected, "81 A0"), "invalid type: map, expected array"},
      {graph(two, kDirected, "81 83 00 1B 00 00 00 01 00 00 00 00 F6"),
       "invalid value: integer `4294967296`, expected u32"},
      {graph("F6", kDirected, "80"), "invalid type: null, expected array"},
      {graph("81 00", kDirected, "80"), "invalid type: integer `0`, expected map"},
  };
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, read_graph), semantic(message)) << hex;
  // A self-loop is kept.
  EXPECT_EQ(parts(read_value(graph(two, kDirected, "81 83 01 01 F6"), read_graph)).edges,
            (std::vector<std::pair<Index, Index>>{{1, 1}}));
}

TEST(ScheduleCbor, ScheduleRefusals) {
  const std::string k_order = text_hex("order"), k_position = text_hex("position"), k_graph = text_hex("graph"),
                    k_b2n = text_hex("block_to_node"), k_n2b = text_hex("node_to_block");
  // Each missing-field case leaves out one of the five keys. The C2 bignum of nine bytes exceeds
  // 64 bits and fails as "integer too large".
  const std::pair<std::string, const char*> cases[] = {
      {"F6", "invalid type: null, expected map"},
      {"A0", "missing field `order`"},
      {"A3 " + k_position + " A0 " + k_b2n + " A0 " + k_n2b + " A0", "missing field `order`"},
      {"A4 " + k_order + " 80 " + k_graph + " " + kEmptyGraph + " " + k_b2n + " A0 " + k_n2b + " A0",
       "missing field `position`"},
      {"A4 " + k_order + " 80 " + k_position + " A0 " + k_b2n + " A0 " + k_n2b + " A0", "missing field `graph`"},
      {"A4 " + k_order + " 80 " + k_position + " A0 " + k_graph + " " + kEmptyGraph + " " + k_n2b + " A0",
       "missing field `block_to_node`"},
      {"A4 " + k_order + " 80 " + k_position + " A0 " + k_graph + " " + kEmptyGraph + " " + k_b2n + " A0",
       "missing field `node_to_block`"},
      {"A2 " + k_order + " 80 " + k_order + " FF", "duplicate field `order`"},
      {"A2 " + k_position + " A0 " + k_position + " FF", "duplicate field `position`"},
      {"A2 " + k_graph + " " + kEmptyGraph + " " + k_graph + " FF", "duplicate field `graph`"},
      {"A2 " + k_b2n + " A0 " + k_b2n + " FF", "duplicate field `block_to_node`"},
      {"A2 " + k_n2b + " A0 " + k_n2b + " FF", "duplicate field `node_to_block`"},
      {"A1 " + k_order + " A0", "invalid type: map, expected array"},
      {"A1 " + k_position + " 80", "invalid type: sequence, expected map"},
      {"A1 " + k_position + " A1 " + id_hex(1, 1) + " 20", "unexpected negative integer"},
      {"A1 " + k_position + " A1 " + id_hex(1, 1) + " C2 49 01 00 00 00 00 00 00 00 00", "integer too large"},
      {"A1 " + k_position + " A1 " + id_hex(1, 1) + " " + text_hex("a"), "invalid type: string, expected integer"},
      {"A1 " + k_b2n + " A1 " + id_hex(1, 1) + " 1B 00 00 00 01 00 00 00 00",
       "invalid value: integer `4294967296`, expected u32"},
      {"A1 " + k_n2b + " A1 " + text_hex("0") + " " + id_hex(1, 1), "invalid type: string, expected integer"},
      {"A1 " + k_n2b + " A1 20 " + id_hex(1, 1), "unexpected negative integer"},
      {"A1 " + k_n2b + " A1 00 F6", "invalid type: null, expected map"},
      {"A1 " + k_n2b + " 80", "invalid type: sequence, expected map"},
  };
  // Every case must fail with exactly its message, and the input hex is printed when it does not.
  for (const auto& [hex, message] : cases) {
    EXPECT_EQ(read_error(hex, read_execution_schedule), semantic(message)) << hex;
  }
}

}  // namespace
}  // namespace kestavo
