/*
 * Checks build_routing, which maps each driven port to the block output or root input that finally
 * feeds it, following wires through subsystem input and output ports. Block inputs get entries,
 * and so do intermediate subsystem ports, all resolved to the final source; sources have none.
 * Failures are compared as the debug text of the first error. Unconnected system ports found in a
 * first pass come before unconnected block inputs, and a walk blocked at an unconnected subsystem
 * input names that port. A 20000-stage chain wired backwards checks that long pass-through chains
 * resolve.
 */
#include "compiler/routing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

using test::error_debug;
using test::must;

// Every port is a Float with a default Dimension, so shape and type play no part in routing here.
const Dimension kS = Dimension();
const DType kF = DType::Float;

// Flattens the routes into (reader, source) pairs in the map's own iteration order, so tests can
// compare whole contents at once.
std::vector<std::pair<PortId, PortId>> entries(const Routing& r) {
  std::vector<std::pair<PortId, PortId>> out;
  r.routes.for_each([&](PortId k, PortId v) { out.emplace_back(k, v); });
  return out;
}

// Adds a scalar Float port to a block, failing the test through must if the topology refuses it.
PortId port(Topology& t, BlockId b, const char* name, PortKind kind) {
  return must(t.add_port_to_block(b, name, kind, kS, kF));
}

TEST(Routing, BlockInputsOfOneSystem) {
  Topology t;
  const BlockId a = must(t.add_block(t.root(), "a"));
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId a_in = port(t, a, "in", PortKind::input());
  const PortId a_out = port(t, a, "out", PortKind::output(OutputSource::State));
  const PortId b_in1 = port(t, b, "in1", PortKind::input());
  const PortId b_in2 = port(t, b, "in2", PortKind::input());
  const PortId b_out = port(t, b, "out", PortKind::output(OutputSource::Input));
  must(t.connect(b_out, a_in));
  must(t.connect(a_out, b_in1));
  must(t.connect(a_out, b_in2));
  const Routing r = must(build_routing(t));
  // Each input maps to the output that drives it, and a_out, which feeds two inputs, appears as
  // the source twice.
  EXPECT_EQ(entries(r), (std::vector<std::pair<PortId, PortId>>{{a_in, b_out}, {b_in1, a_out}, {b_in2, a_out}}));
  // An id with a_in's index but a different second field finds nothing, so a lookup matches the
  // whole id, not just the index.
  EXPECT_EQ(r.routes.get(PortId{a_in.idx, 3}), nullptr);
}

TEST(Routing, UnconnectedRootInputHasNoRouteOfItsOwn) {
  Topology t;
  const PortId u = must(t.add_input_to_system(t.root(), "u", kS, kF));
  const PortId v = must(t.add_input_to_system(t.root(), "v", kS, kF));  // read by nobody
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId in = port(t, b, "in", PortKind::input());
  must(t.connect(u, in));
  const Routing r = must(build_routing(t));
  // Only the block input is routed; the root input u is a source, and v, which is never read, is
  // no error.
  EXPECT_EQ(entries(r), (std::vector<std::pair<PortId, PortId>>{{in, u}}));
  EXPECT_FALSE(r.routes.contains(v));
}

TEST(Routing, ChainsThroughSubsystemPorts) {
  // Root input u -> input a of sub -> block input b inside sub; block output
  // o inside sub -> output y of sub -> block input c of the root.
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  const PortId u = must(t.add_input_to_system(t.root(), "u", kS, kF));
  const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
  const BlockId inner = must(t.add_block(sub, "inner"));
  const PortId b = port(t, inner, "b", PortKind::input());
  const PortId o = port(t, inner, "o", PortKind::output(OutputSource::Input));
  const PortId y = must(t.add_output_to_system(sub, "y", kS, kF));
  const BlockId outer = must(t.add_block(t.root(), "outer"));
  const PortId c = port(t, outer, "c", PortKind::input());
  must(t.connect(u, a));
  must(t.connect(a, b));
  must(t.connect(o, y));
  must(t.connect(y, c));
  const Routing r = must(build_routing(t));
  // The subsystem's own ports are routed too, each to the final source rather than to the next
  // hop: a and b both resolve to u, and y and c both resolve to o.
  EXPECT_EQ(entries(r), (std::vector<std::pair<PortId, PortId>>{{a, u}, {b, u}, {y, o}, {c, o}}));
}

TEST(Routing, LongPassThroughChainBuiltBackwards) {
  // Each walk would run to the far end without shared work: the subsystems
  // are wired from the last to the first.
  constexpr int n = 20000;
  Topology t;
  const BlockId src = must(t.add_block(t.root(), "src"));
  const PortId o = port(t, src, "o", PortKind::output(OutputSource::Input));
  std::vector<PortId> ins, outs;
  for (int i = 0; i < n; ++i) {
    const SystemId s = must(t.add_subsystem(t.root(), "s" + std::to_string(i)));
    ins.push_back(must(t.add_input_to_system(s, "a", kS, kF)));
    outs.push_back(must(t.add_output_to_system(s, "y", kS, kF)));
    must(t.connect(ins.back(), outs.back()));
  }
  // Each stage's output feeds the previous stage's input, so the source o reaches ins[n-1] and the
  // signal flows down to outs[0].
  for (int i = n - 1; i > 0; --i) must(t.connect(outs[i], ins[i - 1]));
  must(t.connect(o, ins[n - 1]));
  const BlockId sink = must(t.add_block(t.root(), "sink"));
  const PortId in = port(t, sink, "in", PortKind::input());
  must(t.connect(outs[0], in));
  const Routing r = must(build_routing(t));
  // One route for each subsystem's input and output, plus the sink's input: 2 * 20000 + 1 = 40001.
  EXPECT_EQ(r.routes.size(), static_cast<std::size_t>(2 * n + 1));
  EXPECT_EQ(*r.routes.get(in), o);
  EXPECT_EQ(*r.routes.get(ins[0]), o);
}

// One failing topology: name becomes the test name, build fills an empty Topology, and debug is
// the exact text of the first error expected.
struct Failure {
  const char* name;
  void (*build)(Topology&);
  std::string debug;
};

class RoutingFailures : public testing::TestWithParam<Failure> {};

TEST_P(RoutingFailures, FirstErrorInFull) {
  Topology t;
  GetParam().build(t);
  EXPECT_EQ(error_debug(build_routing(t)), GetParam().debug);
}

INSTANTIATE_TEST_SUITE_P(
    Routing, RoutingFailures,
    testing::Values(
        Failure{"unconnected_subsystem_input_read_by_nobody",
                [](Topology& t) {
                  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
                  // Unlike an unread root input, a subsystem input left unconnected is an error
                  // even though nothing reads it.
                  must(t.add_input_to_system(sub, "a", kS, kF));
                },
                "UnconnectedSystemInput { port_id: PortId(1v1), port_name: \"Root.sub::a\" }"},
        Failure{"unconnected_root_output",
                [](Topology& t) { must(t.add_output_to_system(t.root(), "y", kS, kF)); },
                "UnconnectedSystemOutput { port_id: PortId(1v1), port_name: \"Root::y\" }"},
        // The first block input created is named.
        Failure{"two_unconnected_block_inputs",
                [](Topology& t) {
                  const BlockId a = must(t.add_block(t.root(), "a"));
                  const BlockId b = must(t.add_block(t.root(), "b"));
                  port(t, a, "in2", PortKind::input());
                  port(t, b, "in1", PortKind::input());
                },
                "UnconnectedBlockInput { port_id: PortId(1v1), port_name: \"Root.a::in2\" }"},
        // Errors of the first pass come before any unconnected block input.
        Failure{"unconnected_subsystem_output_after_block_input",
                [](Topology& t) {
                  const BlockId a = must(t.add_block(t.root(), "a"));
                  port(t, a, "in", PortKind::input());
                  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
                  must(t.add_output_to_system(sub, "y", kS, kF));
                },
                "UnconnectedSystemOutput { port_id: PortId(2v1), port_name: \"Root.sub::y\" }"},
        // A resolution error names the port where the walk stopped.
        Failure{"block_input_behind_unconnected_subsystem_input",
                [](Topology& t) {
                  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
                  const BlockId b = must(t.add_block(sub, "b"));
                  const PortId in = port(t, b, "in", PortKind::input());
                  const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
                  must(t.connect(a, in));
                },
                "UnconnectedSystemInput { port_id: PortId(2v1), port_name: \"Root.sub::a\" }"}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// Cycles through system ports come from a shared list of cases and are checked the same way, by
// the full debug text of the first error.
class RoutingCycles : public testing::TestWithParam<test::SystemPortCycle> {};

TEST_P(RoutingCycles, FirstErrorInFull) {
  Topology t;
  GetParam().build(t);
  EXPECT_EQ(error_debug(build_routing(t)), GetParam().debug);
}

INSTANTIATE_TEST_SUITE_P(Routing, RoutingCycles, testing::ValuesIn(test::system_port_cycles()),
                         [](const testing::TestParamInfo<test::SystemPortCycle>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kestavo
