/*
 * Checks that SlicePlan::sort orders slices by start and keeps the given order among equal starts.
 * It also checks that BlockContext equality notices a change to any one field, both on the record
 * and on a row of a BlockContexts store.
 */
#include "plan/execution_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "testing/record_equality.hpp"

namespace kestavo {
namespace {

TEST(SlicePlan, SortIsStableByStart) {
  SlicePlan plan;
  // Three slices start at 2 with sizes 0, 5 and 0; a stable sort must keep them as b1, b2, b3, and
  // total_size stays 8.
  plan.slices = {{7, Dimension::scalar(), "c"},
                 {2, Dimension::vector(0), "b1"},
                 {0, Dimension::matrix(2, 3), "a"},
                 {2, Dimension::vector(5), "b2"},
                 {2, Dimension::matrix(0, 1), "b3"}};
  plan.total_size = 8;
  plan.sort();
  EXPECT_EQ(plan, (SlicePlan{{{0, Dimension::matrix(2, 3), "a"},
                              {2, Dimension::vector(0), "b1"},
                              {2, Dimension::vector(5), "b2"},
                              {2, Dimension::matrix(0, 1), "b3"},
                              {7, Dimension::scalar(), "c"}},
                             8}));
}

// The record and a row of its compact store alike.
TEST(ExecutionPlanRecords, EqualityComparesEveryField) {
  BlockContext full;
  full.block_id = BlockId{3, 1};
  full.block_name = "n";
  full.block_path = "Root.n";
  full.input_routes = {{"u", PortId{4, 1}}};
  full.state_slices = {{"x", 5, Dimension::vector(2)}};
  full.discrete_state_slices = {{"d", 6, Dimension::scalar()}};
  full.param_slices = {{"k", 7, Dimension::matrix(2, 2)}};
  full.output_ports = {{"y", PortId{8, 1}}};
  full.state_port_ids = {{"x", PortId{9, 1}}};
  full.dstate_port_ids = {{"d", PortId{10, 1}}};
  full.output_sources = {{"y", "input"}};
  // Each entry names one field and an edit that changes only that field; the name is printed when
  // a check fails.
  const std::vector<std::pair<const char*, std::function<void(BlockContext&)>>> edits = {
      {"block_id", [](auto& c) { c.block_id = BlockId{2, 1}; }},
      {"block_name", [](auto& c) { c.block_name = "m"; }},
      {"block_path", [](auto& c) { c.block_path = "Root.m"; }},
      {"input_routes", [](auto& c) { c.input_routes[0].second = PortId{5, 1}; }},
      {"state_slices", [](auto& c) { c.state_slices[0].offset = 1; }},
      {"discrete_state_slices", [](auto& c) { c.discrete_state_slices[0].dim = Dimension::vector(1); }},
      {"param_slices", [](auto& c) { c.param_slices[0].name = "j"; }},
      {"output_ports", [](auto& c) { c.output_ports.clear(); }},
      {"state_port_ids", [](auto& c) { c.state_port_ids[0].second = PortId{11, 1}; }},
      {"dstate_port_ids", [](auto& c) { c.dstate_port_ids[0].first = "e"; }},
      {"output_sources", [](auto& c) { c.output_sources["y"] = "state"; }},
  };
  test::expect_each_field_compared(full, edits);
  const BlockContexts stored = {full};
  EXPECT_TRUE(stored[0] == full);
  // For each edit, the stored row of full must differ from both the edited record and a row built
  // from it, while the edited row still equals its own record, so a row compares the same fields
  // the record does.
  for (const auto& edit : edits) {
    BlockContext changed = full;
    edit.second(changed);
    const BlockContexts other = {changed};
    EXPECT_FALSE(stored[0] == changed) << edit.first;
    EXPECT_FALSE(stored[0] == other[0]) << edit.first;
    EXPECT_TRUE(other[0] == changed) << edit.first;
  }
}

}  // namespace
}  // namespace kestavo
