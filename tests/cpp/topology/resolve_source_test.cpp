/*
 * Checks Topology::resolve_source, which walks back along connections from a port through system
 * inputs and outputs to the port that finally drives it. The cases cover where a walk ends and
 * chains through a subsystem. They also cover cycles among system ports, taken from the shared
 * test cases, which must end in an error. The last case is the overload that fills a PortLinks
 * with the result for every system port it passes and stops at any port already recorded there.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

using test::error_debug;
using test::must;

// Shorthand for a scalar Float, the only shape and type these walks use.
const Dimension kS = Dimension();
const DType kF = DType::Float;

TEST(ResolveSource, EndsOfWalks) {
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  const PortId u = must(t.add_input_to_system(t.root(), "u", kS, kF));
  const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
  const PortId y = must(t.add_output_to_system(sub, "y", kS, kF));
  const BlockId blk = must(t.add_block(t.root(), "blk"));
  const PortId in = must(t.add_port_to_block(blk, "in", PortKind::input(), kS, kF));
  const PortId out = must(t.add_port_to_block(blk, "out", PortKind::output(OutputSource::Input), kS, kF));
  const PortId st = must(t.add_port_to_block(blk, "st", PortKind::state(Manifold::Euclidean), kS, kF));
  must(t.connect(out, in));

  EXPECT_EQ(must(t.resolve_source(u)), u);  // an external input of the model
  // An unconnected subsystem input or output is an error naming that port; a is PortId 2 and y
  // PortId 3 by order of addition.
  EXPECT_EQ(error_debug(t.resolve_source(a)),
            "UnconnectedSystemInput { port_id: PortId(2v1), port_name: \"Root.sub::a\" }");
  EXPECT_EQ(error_debug(t.resolve_source(y)),
            "UnconnectedSystemOutput { port_id: PortId(3v1), port_name: \"Root.sub::y\" }");
  // Block ports end the walk; a block input's own connection is not followed.
  EXPECT_EQ(must(t.resolve_source(in)), in);
  EXPECT_EQ(must(t.resolve_source(out)), out);
  EXPECT_EQ(must(t.resolve_source(st)), st);
  // An unknown index and a stale version of an existing index (port 1 is u, at version 1) are both
  // not found.
  EXPECT_EQ(error_debug(t.resolve_source(PortId{99, 1})), "PortNotFound { port_id: PortId(99v1) }");
  EXPECT_EQ(error_debug(t.resolve_source(PortId{1, 3})), "PortNotFound { port_id: PortId(1v3) }");
}

TEST(ResolveSource, ThroughSystemPortsAndErrorsWhereTheWalkStops) {
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  const PortId u = must(t.add_input_to_system(t.root(), "u", kS, kF));
  const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
  const PortId b = must(t.add_input_to_system(sub, "b", kS, kF));
  const PortId y = must(t.add_output_to_system(sub, "y", kS, kF));
  const PortId z = must(t.add_output_to_system(sub, "z", kS, kF));
  must(t.connect(u, a));
  must(t.connect(a, y));
  // b is left unconnected, so resolving z fails at b, and the error names b rather than z.
  must(t.connect(b, z));
  // u drives a and a drives y, so both resolve to u, the walk for y passing through a.
  EXPECT_EQ(must(t.resolve_source(a)), u);
  EXPECT_EQ(must(t.resolve_source(y)), u);
  EXPECT_EQ(error_debug(t.resolve_source(z)),
            "UnconnectedSystemInput { port_id: PortId(3v1), port_name: \"Root.sub::b\" }");
}

class SystemPortCycles : public testing::TestWithParam<test::SystemPortCycle> {};

TEST_P(SystemPortCycles, NamedErrorNoHang) {
  Topology t;
  const PortId start = GetParam().build(t);
  EXPECT_EQ(error_debug(t.resolve_source(start)), GetParam().debug);
  PortLinks resolved;
  // The recording overload fails the same way and leaves resolved empty, so a failed walk records
  // nothing.
  EXPECT_EQ(error_debug(t.resolve_source(start, resolved)), GetParam().debug);
  EXPECT_TRUE(resolved.empty());
}

INSTANTIATE_TEST_SUITE_P(Topology, SystemPortCycles, testing::ValuesIn(test::system_port_cycles()),
                         [](const testing::TestParamInfo<test::SystemPortCycle>& info) {
                           return std::string(info.param.name);
                         });

TEST(ResolveSource, SharedWalksRecordPassedSystemPortsAndStopAtThem) {
  Topology t;
  const SystemId s1 = must(t.add_subsystem(t.root(), "s1"));
  const SystemId s2 = must(t.add_subsystem(t.root(), "s2"));
  const BlockId src = must(t.add_block(t.root(), "src"));
  const PortId o = must(t.add_port_to_block(src, "o", PortKind::output(OutputSource::Input), kS, kF));
  const PortId a1 = must(t.add_input_to_system(s1, "a", kS, kF));
  const PortId y1 = must(t.add_output_to_system(s1, "y", kS, kF));
  const PortId a2 = must(t.add_input_to_system(s2, "a", kS, kF));
  const PortId y2 = must(t.add_output_to_system(s2, "y", kS, kF));
  must(t.connect(o, a1));
  must(t.connect(a1, y1));
  must(t.connect(y1, a2));
  must(t.connect(a2, y2));

  PortLinks resolved;
  // The walk from y2 passes y2, a2, y1 and a1 and records o for each, but does not record o
  // itself.
  EXPECT_EQ(must(t.resolve_source(y2, resolved)), o);
  EXPECT_EQ(resolved.size(), 4u);
  for (PortId p : {y2, a2, y1, a1}) {
    ASSERT_NE(resolved.get(p), nullptr) << p.debug();
    EXPECT_EQ(*resolved.get(p), o);
  }
  EXPECT_EQ(resolved.get(o), nullptr);

  // A walk reaching a recorded port takes its entry and goes no further.
  PortLinks seeded;
  // A fake entry for y1 stops the walk there: a2 takes 77, and a1, beyond y1, is never reached or
  // recorded.
  seeded.insert(y1, PortId{77, 1});
  EXPECT_EQ(must(t.resolve_source(y2, seeded)), (PortId{77, 1}));
  EXPECT_EQ(*seeded.get(a2), (PortId{77, 1}));
  EXPECT_EQ(seeded.get(a1), nullptr);
}

}  // namespace
}  // namespace kestavo
