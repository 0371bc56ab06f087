#include <gtest/gtest.h>

#include <string>

#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

using testing_util::cycle_text;
using testing_util::error_debug;
using testing_util::must;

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
  EXPECT_EQ(error_debug(t.resolve_source(a)),
            "UnconnectedSystemInput { port_id: PortId(2v1), port_name: \"Root.sub::a\" }");
  EXPECT_EQ(error_debug(t.resolve_source(y)),
            "UnconnectedSystemOutput { port_id: PortId(3v1), port_name: \"Root.sub::y\" }");
  // Block ports end the walk; a block input's own connection is not followed.
  EXPECT_EQ(must(t.resolve_source(in)), in);
  EXPECT_EQ(must(t.resolve_source(out)), out);
  EXPECT_EQ(must(t.resolve_source(st)), st);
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
  must(t.connect(b, z));
  EXPECT_EQ(must(t.resolve_source(a)), u);
  EXPECT_EQ(must(t.resolve_source(y)), u);
  EXPECT_EQ(error_debug(t.resolve_source(z)),
            "UnconnectedSystemInput { port_id: PortId(3v1), port_name: \"Root.sub::b\" }");
}

struct Cycle {
  const char* name;
  // Builds the cycle and returns the port to resolve.
  PortId (*build)(Topology&);
  std::string debug;
};

class SystemPortCycles : public testing::TestWithParam<Cycle> {};

TEST_P(SystemPortCycles, NamedErrorNoHang) {
  Topology t;
  const PortId start = GetParam().build(t);
  EXPECT_EQ(error_debug(t.resolve_source(start)), GetParam().debug);
  PortLinks resolved;
  EXPECT_EQ(error_debug(t.resolve_source(start, resolved)), GetParam().debug);
  EXPECT_TRUE(resolved.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Topology, SystemPortCycles,
    testing::Values(
        Cycle{"self",
              [](Topology& t) {
                const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
                const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
                must(t.connect(a, a));
                return a;
              },
              cycle_text("Root.sub::a", 1, "Root.sub::a", 1)},
        // Resolving b: b is fed by a, a by b; b is reached again and feeds a.
        Cycle{"pair",
              [](Topology& t) {
                const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
                const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
                const PortId b = must(t.add_input_to_system(sub, "b", kS, kF));
                must(t.connect(b, a));
                must(t.connect(a, b));
                return b;
              },
              cycle_text("Root.sub::b", 2, "Root.sub::a", 1)},
        Cycle{"input_and_output",
              [](Topology& t) {
                const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
                const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
                const PortId y = must(t.add_output_to_system(sub, "y", kS, kF));
                must(t.connect(a, y));
                must(t.connect(y, a));
                return y;
              },
              cycle_text("Root.sub::y", 2, "Root.sub::a", 1)},
        // A walk that enters a cycle from outside names the first repeat.
        Cycle{"tail_into_root_cycle",
              [](Topology& t) {
                const PortId a = must(t.add_input_to_system(t.root(), "a", kS, kF));
                const PortId y = must(t.add_output_to_system(t.root(), "y", kS, kF));
                const PortId z = must(t.add_output_to_system(t.root(), "z", kS, kF));
                must(t.connect(a, y));
                must(t.connect(y, a));
                must(t.connect(y, z));
                return z;
              },
              cycle_text("Root::y", 2, "Root::a", 1)}),
    [](const testing::TestParamInfo<Cycle>& info) { return std::string(info.param.name); });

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
  EXPECT_EQ(must(t.resolve_source(y2, resolved)), o);
  EXPECT_EQ(resolved.size(), 4u);
  for (PortId p : {y2, a2, y1, a1}) {
    ASSERT_NE(resolved.get(p), nullptr) << p.debug();
    EXPECT_EQ(*resolved.get(p), o);
  }
  EXPECT_EQ(resolved.get(o), nullptr);

  // A walk reaching a recorded port takes its entry and goes no further.
  PortLinks seeded;
  seeded.insert(y1, PortId{77, 1});
  EXPECT_EQ(must(t.resolve_source(y2, seeded)), (PortId{77, 1}));
  EXPECT_EQ(*seeded.get(a2), (PortId{77, 1}));
  EXPECT_EQ(seeded.get(a1), nullptr);
}

}  // namespace
}  // namespace kestavo
