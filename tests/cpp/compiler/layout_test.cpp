/*
 * Tests how a system's topology is turned into flat vector layouts. Each layout maps a port to its
 * starting offset and dimension, and keeps a running total size for each kind: continuous states,
 * tangents, discrete states, parameters, inputs and outputs. Most tests build a small topology,
 * call vector_layout_from_topology on the root, and compare the port_layout entries, the total
 * sizes and the manifold map against offsets worked out by hand. The remaining tests cover system
 * port naming, refused systems or manifolds, and offsets that overflow 64 bits.
 */
#include "compiler/layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

using test::error_debug;
using test::must;

using Entries = std::vector<std::pair<PortId, std::pair<std::uint64_t, Dimension>>>;

// Copies the layout map into a vector in the map's own iteration order, so the expected lists
// below follow that order rather than offset order; the offsets themselves carry the layout order.
Entries entries(const SignalMapping& m) { return Entries(m.port_layout.begin(), m.port_layout.end()); }

// Adds a Float state port of the given manifold, Euclidean unless stated, and returns its id
// unwrapped by must.
PortId state(Topology& t, BlockId b, const char* name, Dimension dim, Manifold manifold = Manifold::Euclidean) {
  return must(t.add_port_to_block(b, name, PortKind::state(manifold), dim, DType::Float));
}

// One walk names a system's inputs and outputs as the topology's own two
// listings do: by name, only that system's, of the two system kinds.
TEST(Layout, SystemPortNamesAsTheTopologyListsThem) {
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  const BlockId b = must(t.add_block(t.root(), "b"));
  must(t.add_port_to_block(b, "in", PortKind::input(), Dimension::scalar(), DType::Float));
  must(t.add_output_to_system(t.root(), "z_out", Dimension::vector(2), DType::Float));
  must(t.add_input_to_system(sub, "u", Dimension::scalar(), DType::Float));
  must(t.add_input_to_system(t.root(), "w", Dimension::scalar(), DType::Bool));
  must(t.add_input_to_system(t.root(), "B", Dimension::vector(3), DType::Float));
  must(t.add_output_to_system(sub, "y", Dimension::scalar(), DType::Float));
  must(t.add_output_to_system(t.root(), "a_out", Dimension::scalar(), DType::Float));
  // The last id names no system in t; the walk must still agree with the topology's listings for
  // it.
  for (const SystemId system : {t.root(), sub, SystemId{9999, 1}}) {
    const SystemPortNames names = system_port_names(t, system);
    EXPECT_EQ(names.inputs, t.system_inputs(system));
    EXPECT_EQ(names.outputs, t.system_outputs(system));
  }
  // Only w and B count here: sub's u belongs to sub, and the block's "in" is a block port, not a
  // system port.
  EXPECT_EQ(system_port_names(t, t.root()).inputs.size(), 2u);
  EXPECT_EQ(system_port_names(t, sub).outputs.size(), 1u);
}

TEST(Layout, EmptyModel) {
  Topology t;
  // With no blocks or system ports, every part of the layout equals a default-constructed one.
  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
  EXPECT_EQ(layout, VectorLayout{});
  EXPECT_EQ(layout.continuous_states.total_size, 0u);
  EXPECT_TRUE(layout.continuous_manifolds.port_manifolds.empty());
}

TEST(Layout, StateOffsetsAreRunningElementCounts) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId a = state(t, b, "a", Dimension::scalar());
  const PortId v = state(t, b, "b", Dimension::vector(3));
  const PortId c = state(t, b, "c", Dimension::matrix(2, 2));
  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
  // Offsets accumulate element counts: scalar 1 at 0, vector 3 at 0+1=1, 2x2 matrix at 1+3=4, for
  // a total of 8. For Euclidean states the tangent layout matches exactly.
  const Entries expected{{a, {0, Dimension::scalar()}}, {v, {1, Dimension::vector(3)}}, {c, {4, Dimension::matrix(2, 2)}}};
  EXPECT_EQ(entries(layout.continuous_states), expected);
  EXPECT_EQ(layout.continuous_states.total_size, 8u);
  EXPECT_EQ(entries(layout.continuous_tangents), expected);
  EXPECT_EQ(layout.continuous_tangents.total_size, 8u);
}

TEST(Layout, So3StatesTakeThreeTangentElements) {
  Topology t;
  const BlockId b = must(t.add_block(t.root(), "b"));
  const PortId q = state(t, b, "q", Dimension::vector(4), Manifold::SO3);
  const PortId r = state(t, b, "r", Dimension::vector(2));
  const PortId m = state(t, b, "m", Dimension::matrix(3, 3), Manifold::SO3);
  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
  // Storage keeps the full size: quaternion 4 at 0, r 2 at 4, 3x3 matrix 9 at 6, for a total of
  // 15.
  EXPECT_EQ(entries(layout.continuous_states),
            (Entries{{q, {0, Dimension::vector(4)}}, {r, {4, Dimension::vector(2)}}, {m, {6, Dimension::matrix(3, 3)}}}));
  EXPECT_EQ(layout.continuous_states.total_size, 15u);
  // Each SO3 tangent shrinks to a 3-vector, so r moves to 3 and m to 5, and the total is 3+2+3=8.
  EXPECT_EQ(entries(layout.continuous_tangents),
            (Entries{{q, {0, Dimension::vector(3)}}, {r, {3, Dimension::vector(2)}}, {m, {5, Dimension::vector(3)}}}));
  EXPECT_EQ(layout.continuous_tangents.total_size, 8u);
  EXPECT_EQ(layout.continuous_manifolds.port_manifolds,
            (SortedMap<PortId, Manifold>{{q, Manifold::SO3}, {r, Manifold::Euclidean}, {m, Manifold::SO3}}));
}

TEST(Layout, BlocksInOrderOfAdditionAndEveryKindInListOrder) {
  // Blocks added z then a (in a subsystem): z's ports come first.
  Topology t;
  const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
  // z is added after sub exists but before a, so z's ports take the low offsets even though a's
  // ports were created first.
  const BlockId z = must(t.add_block(t.root(), "z"));
  const BlockId a = must(t.add_block(sub, "a"));
  const PortId a_s = state(t, a, "s", Dimension::vector(2));
  const PortId z_s = state(t, z, "s", Dimension::scalar());
  const PortId a_d = must(t.add_port_to_block(a, "d", PortKind::discrete_state(), Dimension::vector(5), DType::Bool));
  const PortId z_d = must(t.add_port_to_block(z, "d", PortKind::discrete_state(), Dimension::scalar(), DType::Float));
  const PortId a_p = must(t.add_port_to_block(a, "p", PortKind::param(), Dimension::matrix(2, 3), DType::Float));
  const PortId z_p2 = must(t.add_port_to_block(z, "p2", PortKind::param(), Dimension::scalar(), DType::Float));
  const PortId z_p1 = must(t.add_port_to_block(z, "p1", PortKind::param(), Dimension::vector(4), DType::Float));
  // Subsystem ports and block inputs/outputs are not laid out.
  must(t.add_input_to_system(sub, "si", Dimension::scalar(), DType::Float));
  must(t.add_output_to_system(sub, "so", Dimension::scalar(), DType::Float));
  must(t.add_port_to_block(z, "in", PortKind::input(), Dimension::scalar(), DType::Float));
  must(t.add_port_to_block(z, "out", PortKind::output(OutputSource::Input), Dimension::scalar(), DType::Float));

  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
  EXPECT_EQ(entries(layout.continuous_states), (Entries{{a_s, {1, Dimension::vector(2)}}, {z_s, {0, Dimension::scalar()}}}));
  // The Bool discrete state still takes one slot per element: z_d 1 at 0, a_d 5 at 1, total 6.
  EXPECT_EQ(entries(layout.discrete_states), (Entries{{a_d, {1, Dimension::vector(5)}}, {z_d, {0, Dimension::scalar()}}}));
  EXPECT_EQ(layout.discrete_states.total_size, 6u);
  // Within a block, list order wins over name: p2 (1) at 0, p1 (4) at 1, then a's 2x3 at 5, total
  // 11.
  EXPECT_EQ(entries(layout.parameters),
            (Entries{{a_p, {5, Dimension::matrix(2, 3)}}, {z_p2, {0, Dimension::scalar()}}, {z_p1, {1, Dimension::vector(4)}}}));
  EXPECT_EQ(layout.parameters.total_size, 11u);
  // The root has no system ports of its own, and sub's ports are excluded, so both maps stay
  // empty.
  EXPECT_TRUE(layout.inputs.port_layout.empty());
  EXPECT_TRUE(layout.outputs.port_layout.empty());
}

TEST(Layout, RootInputsAndOutputsInByteOrderOfName) {
  Topology t;
  const PortId u2 = must(t.add_input_to_system(t.root(), "u2", Dimension::vector(2), DType::Float));
  const PortId u10 = must(t.add_input_to_system(t.root(), "u10", Dimension::scalar(), DType::Float));
  const PortId U = must(t.add_input_to_system(t.root(), "U", Dimension::matrix(2, 2), DType::Float));
  const PortId e = must(t.add_input_to_system(t.root(), "\xc3\xa9", Dimension::scalar(), DType::Float));
  const PortId y2 = must(t.add_output_to_system(t.root(), "y2", Dimension::scalar(), DType::Float));
  const PortId y1 = must(t.add_output_to_system(t.root(), "y1", Dimension::vector(3), DType::Bool));
  // Root system ports are ordered by the raw bytes of their names, not by the order they were
  // added.
  const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
  // U, u10, u2, then the two-byte name (bytes above ASCII sort last).
  EXPECT_EQ(entries(layout.inputs), (Entries{{u2, {5, Dimension::vector(2)}},
                                             {u10, {4, Dimension::scalar()}},
                                             {U, {0, Dimension::matrix(2, 2)}},
                                             {e, {7, Dimension::scalar()}}}));
  EXPECT_EQ(layout.inputs.total_size, 8u);
  // y1 sorts before y2, so its 3 elements start at 0 and y2 follows at 3.
  EXPECT_EQ(entries(layout.outputs), (Entries{{y2, {3, Dimension::scalar()}}, {y1, {0, Dimension::vector(3)}}}));
  EXPECT_EQ(layout.outputs.total_size, 4u);
}

TEST(Layout, Refusals) {
  {
    Topology t;
    // Only the root exists in a fresh topology, so any other id is reported as missing.
    EXPECT_EQ(error_debug(vector_layout_from_topology(t, SystemId{5, 1})),
              "SystemNotFound { system_id: SystemId(5v1) }");
  }
  {
    Topology t;
    const BlockId b = must(t.add_block(t.root(), "b"));
    // An SO3 state is accepted only with quaternion (4) or rotation-matrix (3x3) storage, so a
    // 3-vector is refused.
    state(t, b, "q", Dimension::vector(3), Manifold::SO3);
    EXPECT_EQ(error_debug(vector_layout_from_topology(t, t.root())),
              "InvalidManifold { message: \"SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) "
              "rotation-matrix storage, got Vector(3).\" }");
  }
}

TEST(Layout, OffsetsThatDoNotFitIn64BitsAreRefused) {
  // 2^63 elements fit in a count, but two of them, or a doubling, reach 2^64.
  const std::uint64_t big = std::uint64_t{1} << 63;
  {
    Topology t;
    const BlockId b = must(t.add_block(t.root(), "b"));
    // The element count itself, 2^63 * 2, overflows before any offset is added.
    state(t, b, "m", Dimension::matrix(big, 2));
    EXPECT_EQ(error_debug(vector_layout_from_topology(t, t.root())),
              "BuilderError { message: \"Layout of 'Root.b::m' Matrix(9223372036854775808, 2) does not fit in "
              "64-bit offsets\" }");
  }
  {
    // Each count fits; the end of the second does not.
    Topology t;
    const BlockId b = must(t.add_block(t.root(), "b"));
    must(t.add_port_to_block(b, "p", PortKind::param(), Dimension::vector(big), DType::Float));
    // p occupies [0, 2^63), so q would end at 2^64; the error names q, the port whose end
    // overflows.
    must(t.add_port_to_block(b, "q", PortKind::param(), Dimension::vector(big), DType::Float));
    EXPECT_EQ(error_debug(vector_layout_from_topology(t, t.root())),
              "BuilderError { message: \"Layout of 'Root.b::q' Vector(9223372036854775808) does not fit in "
              "64-bit offsets\" }");
  }
  {
    Topology t;
    must(t.add_input_to_system(t.root(), "a", Dimension::vector(big), DType::Float));
    // b starts at 2^63 and ends at 2^64 - 1, which is the largest representable value and is still
    // accepted.
    must(t.add_input_to_system(t.root(), "b", Dimension::vector(big - 1), DType::Float));
    const VectorLayout layout = must(vector_layout_from_topology(t, t.root()));
    // The total may reach the largest uint64 exactly; only an end beyond it is refused.
    EXPECT_EQ(layout.inputs.total_size, ~std::uint64_t{0});
  }
}

}  // namespace
}  // namespace kestavo
