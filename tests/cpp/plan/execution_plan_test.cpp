#include "plan/execution_plan.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(SlicePlan, SortIsStableByStart) {
  SlicePlan plan;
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
  std::vector<BlockContext> variants(10, full);
  variants[0].block_id = BlockId{2, 1};
  variants[1].block_name = "m";
  variants[2].block_path = "Root.m";
  variants[3].input_routes[0].second = PortId{5, 1};
  variants[4].state_slices[0].offset = 1;
  variants[5].discrete_state_slices[0].dim = Dimension::vector(1);
  variants[6].param_slices[0].name = "j";
  variants[7].output_ports.clear();
  variants[8].dstate_port_ids[0].first = "e";
  variants[9].output_sources["y"] = "state";
  for (const BlockContext& v : variants) EXPECT_NE(v, full);
  BlockContext state_ids = full;
  state_ids.state_port_ids[0].second = PortId{11, 1};
  EXPECT_NE(state_ids, full);
  EXPECT_EQ(BlockContext(full), full);
}

}  // namespace
}  // namespace kestavo
