/*
 * Checks that signal_mapping_from_ports lays ports out back to back in the order given, that the
 * named variant skips ports the topology lacks, that the end of a layout past 64 bits is an error
 * naming the port, and that ManifoldMapping::from_ports keeps each port's manifold.
 */
#include "plan/vector_layout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/layout.hpp"
#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

using test::error_debug;
using test::must;

using Entries = std::vector<std::pair<PortId, std::pair<std::uint64_t, Dimension>>>;

// Copies port_layout into a vector of (port, (offset, dim)) in the layout's own iteration order,
// so whole layouts can be compared.
Entries entries(const SignalMapping& m) { return Entries(m.port_layout.begin(), m.port_layout.end()); }

TEST(SignalMapping, FromPortsAndFromPortsIter) {
  Topology t;
  const PortId u = must(t.add_input_to_system(t.root(), "u", Dimension::vector(3), DType::Float));
  const PortId v = must(t.add_input_to_system(t.root(), "v", Dimension::matrix(2, 2), DType::Float));
  // Offsets follow the order given: port 8 takes 0..2 and port 3 takes offset 2, for a total of 3,
  // while the entries read back in PortId order.
  const SignalMapping direct =
      must(signal_mapping_from_ports({{PortId{8, 1}, Dimension::vector(2)}, {PortId{3, 1}, Dimension::scalar()}}, t));
  EXPECT_EQ(entries(direct), (Entries{{PortId{3, 1}, {2, Dimension::scalar()}}, {PortId{8, 1}, {0, Dimension::vector(2)}}}));
  EXPECT_EQ(direct.total_size, 3u);
  // A port the topology does not hold is skipped.
  const SignalMapping named = must(signal_mapping_from_ports_iter({{"v", v}, {"gone", PortId{9, 1}}, {"u", u}}, t));
  EXPECT_EQ(entries(named), (Entries{{u, {4, Dimension::vector(3)}}, {v, {0, Dimension::matrix(2, 2)}}}));
  EXPECT_EQ(named.total_size, 7u);
  EXPECT_EQ(ManifoldMapping::from_ports({{u, Manifold::SO3}, {v, Manifold::Euclidean}}).port_manifolds,
            (SortedMap<PortId, Manifold>{{u, Manifold::SO3}, {v, Manifold::Euclidean}}));
}

// A vector(max) ends exactly at max and fits; a scalar after it would start at max and end at
// max+1, so the layout fails, quoting the port's path and dimension, or its PortId when the
// topology does not know the port.
TEST(SignalMapping, EndBeyond64BitsNamesThePort) {
  Topology t;
  const PortId u = must(t.add_input_to_system(t.root(), "u", Dimension::scalar(), DType::Float));
  const std::uint64_t max = ~std::uint64_t{0};
  EXPECT_EQ(must(signal_mapping_from_ports({{u, Dimension::vector(max)}}, t)).total_size, max);
  EXPECT_EQ(error_debug(signal_mapping_from_ports({{u, Dimension::vector(max)}, {u, Dimension::scalar()}}, t)),
            "BuilderError { message: \"Layout of 'Root::u' Scalar does not fit in 64-bit offsets\" }");
  // A port the topology does not know is named by its identifier.
  EXPECT_EQ(error_debug(signal_mapping_from_ports({{PortId{7, 1}, Dimension::matrix(max, max)}}, t)),
            "BuilderError { message: \"Layout of 'PortId(7v1)' Matrix(18446744073709551615, "
            "18446744073709551615) does not fit in 64-bit offsets\" }");
}

}  // namespace
}  // namespace kestavo
