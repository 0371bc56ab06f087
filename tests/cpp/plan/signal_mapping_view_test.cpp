/*
 * Tests ResolvedSignalMapping, which pairs each port of a SignalMapping with a path from a
 * PortPathOf function, lists the entries in port order and finds an entry by exact path. The reprs
 * of a SignalMapping and a VectorLayout are checked too, as are has_continuous_dynamics and
 * has_discrete_dynamics, which look only at a layout's totals.
 */
#include "plan/signal_mapping_view.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestavo {
namespace {

// The version defaults to 1, the version of most test ports.
PortId port(std::uint32_t idx, std::uint32_t version = 1) { return PortId{idx, version}; }

// Paths for some ports only; the others show their debug text.
PortPathOf paths_of(std::map<PortId, std::string> paths) {
  // The function owns the moved map, so it stays valid after paths_of returns.
  return [paths = std::move(paths)](PortId p) {
    auto it = paths.find(p);
    return it == paths.end() ? p.debug() : it->second;
  };
}

SignalMapping mapping() {
  SignalMapping m;
  // Ports are added out of port order; the stored total is what the repr reports, independent of
  // the entry sizes.
  m.port_layout.emplace(port(7), std::pair{std::uint64_t{3}, Dimension::matrix(2, 3)});
  m.port_layout.emplace(port(2, 3), std::pair{std::uint64_t{0}, Dimension::vector(2)});
  m.port_layout.emplace(port(4), std::pair{std::uint64_t{2}, Dimension::scalar()});
  m.total_size = 11;
  return m;
}

TEST(SignalMappingView, EntriesInPortOrderWithPathsOrDebugText) {
  const ResolvedSignalMapping r(mapping(), paths_of({{port(7), "Root.b::m"}, {port(2, 3), "Root::u"}}));
  // Sorted by port, 2v3 comes before 4v1 and 7v1; port 4 has no path, so its debug text stands in.
  const std::vector<MappingEntry> expected = {
      {"Root::u", 0, Dimension::vector(2)},
      {"PortId(4v1)", 2, Dimension::scalar()},
      {"Root.b::m", 3, Dimension::matrix(2, 3)},
  };
  EXPECT_EQ(r.entries(), expected);
  for (const MappingEntry& e : expected) {
    SCOPED_TRACE(e.path);
    ASSERT_NE(r.find(e.path), nullptr);
    EXPECT_EQ(*r.find(e.path), e);
  }
  // PortId(4v3) differs from port 4's debug text in its version, so no entry matches it.
  for (const char* absent : {"", "root::u", "Root.b::", "PortId(4v3)"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(r.find(absent), nullptr);
  }
}

TEST(SignalMappingView, RepeatedPathFindsTheFirstEntry) {
  // Every port resolves to the same path; find returns the address of the first entry, which
  // starts at 0.
  const ResolvedSignalMapping r(mapping(), [](PortId) { return std::string("Root.same::p"); });
  ASSERT_EQ(r.entries().size(), 3u);
  ASSERT_NE(r.find("Root.same::p"), nullptr);
  EXPECT_EQ(r.find("Root.same::p"), &r.entries()[0]);
  EXPECT_EQ(r.find("Root.same::p")->start, 0u);
}

TEST(SignalMappingView, EmptyMapping) {
  const ResolvedSignalMapping r(SignalMapping{}, [](PortId p) { return p.debug(); });
  EXPECT_TRUE(r.entries().empty());
  EXPECT_EQ(r.find(""), nullptr);
  EXPECT_EQ(signal_mapping_repr(SignalMapping{}), "SignalMapping(items=0, total_size=0)");
}

TEST(SignalMappingView, ReprsAndDynamicsTests) {
  EXPECT_EQ(signal_mapping_repr(mapping()), "SignalMapping(items=3, total_size=11)");
  VectorLayout layout;
  layout.continuous_states.total_size = 7;
  // The tangent total is not part of the repr.
  layout.continuous_tangents.total_size = 99;
  layout.discrete_states.total_size = 2;
  layout.parameters.total_size = 3;
  layout.inputs.total_size = 1;
  layout.outputs.total_size = 18446744073709551615ull;
  EXPECT_EQ(vector_layout_repr(layout), "VectorLayout(x=7, z=2, p=3, u=1, y=18446744073709551615)");
  // Nonzero state totals mean both kinds of dynamics.
  EXPECT_TRUE(has_continuous_dynamics(layout));
  EXPECT_TRUE(has_discrete_dynamics(layout));
  // Only the totals count: entries without elements do not.
  layout.continuous_states = mapping();
  // With both totals at 0, entries left in the mapping no longer count.
  layout.continuous_states.total_size = 0;
  layout.discrete_states.total_size = 0;
  EXPECT_FALSE(has_continuous_dynamics(layout));
  EXPECT_FALSE(has_discrete_dynamics(layout));
}

}  // namespace
}  // namespace kestavo
