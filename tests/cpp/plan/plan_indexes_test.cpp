/*
 * Checks PlanIndexes, which builds lookup tables over a CompiledPlan on first use and keeps them:
 * port paths, ports by path, schedule blocks, one resolved mapping per layout vector, and variable
 * spaces. Each accessor must give the same object on every call and equal what the matching free
 * build function gives. Indexes stay usable through aliasing shared_ptrs after other owners let
 * go. A failed space fails alike on each call, and first uses from several threads share one
 * build.
 */
#include "plan/plan_indexes.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compiler/compile.hpp"
#include "testing/port_test_support.hpp"
#include "testing/small_model.hpp"

namespace kestavo {
namespace {

// As the binding layer holds them: the indexes after the plan they point into.
struct Record {
  // Members are built in declaration order, so plan is already moved into place when indexes is
  // given it; swapping the two members would hand indexes an unbuilt plan.
  explicit Record(CompiledPlan p) : plan(std::move(p)), indexes(plan) {}
  CompiledPlan plan;
  PlanIndexes indexes;
};

CompiledPlan compiled_small_model() {
  auto plan = compile_system_ir_inner(test::small_model());
  EXPECT_TRUE(plan.ok()) << plan.error().message();
  return std::move(plan).value();
}

// Held by shared_ptr so a test can make aliasing pointers into the record.
std::shared_ptr<const Record> compiled_record() { return std::make_shared<const Record>(compiled_small_model()); }

// Pairs each space kind with its name and the ExecutionPlan slice plan it is built from.
struct SpaceCase {
  VariableSpaceKind kind;
  const char* text;
  SlicePlan ExecutionPlan::*plan;  // null for the effects
};

const SpaceCase kSpaces[] = {
    {VariableSpaceKind::X, "x", &ExecutionPlan::continuous_states_plan},
    {VariableSpaceKind::Xdot, "xdot", &ExecutionPlan::continuous_tangents_plan},
    {VariableSpaceKind::Xd, "xd", &ExecutionPlan::discrete_states_plan},
    {VariableSpaceKind::U, "u", &ExecutionPlan::inputs_plan},
    {VariableSpaceKind::P, "p", &ExecutionPlan::parameters_plan},
    {VariableSpaceKind::Y, "y", &ExecutionPlan::outputs_plan},
    {VariableSpaceKind::Effects, "effects", nullptr},
};

// Builds a space directly for comparison: effects from the effect layout, and the others from
// their slice plan with port metadata and parameter defaults.
Result<VariableSpacePlan> fresh_space(const CompiledPlan& plan, const SpaceCase& c) {
  if (!c.plan) return build_effect_space_plan(plan.effect_layout);
  return build_variable_space_plan(c.text, (*plan.execution_plan).*c.plan, plan.port_metadata, plan.param_defaults);
}

TEST(PlanIndexes, EachIndexIsBuiltOnceAndEqualsAFreshBuild) {
  const auto record = compiled_record();
  const CompiledPlan& plan = record->plan;
  const PlanIndexes& ix = record->indexes;
  ASSERT_EQ(&ix.plan(), &plan);

  // The same address on repeated calls shows the table is built once and kept.
  EXPECT_EQ(&ix.port_paths(), &ix.port_paths());
  EXPECT_EQ(ix.port_paths(), build_port_path_index(plan.signal_to_port));
  EXPECT_EQ(&ix.ports_by_path(), &ix.ports_by_path());
  EXPECT_EQ(ix.ports_by_path(), build_port_by_path(plan.signal_to_port));

  EXPECT_EQ(&ix.schedule_blocks(), &ix.schedule_blocks());
  const ScheduleBlockIndex blocks = index_schedule_blocks(plan.execution_plan);
  EXPECT_EQ(ix.schedule_blocks().block_to_path, blocks.block_to_path);
  EXPECT_EQ(ix.schedule_blocks().path_to_block, blocks.path_to_block);
  EXPECT_EQ(blocks.path_to_block.size(), 2u);

  const PortPathIndex paths = build_port_path_index(plan.signal_to_port);
  for (std::size_t i = 0; i < kLayoutVectors.size(); ++i) {
    const auto vector = static_cast<LayoutVector>(i);
    const ResolvedSignalMapping& got = ix.mapping(vector);
    EXPECT_EQ(&got, &ix.mapping(vector)) << i;
    // The fresh mapping names each port through port_path_or_debug with a separately built path
    // index.
    const ResolvedSignalMapping fresh((*plan.layout).*kLayoutVectors[i],
                                      [&](PortId p) { return port_path_or_debug(p, paths); });
    EXPECT_EQ(got.entries(), fresh.entries()) << i;
  }
  ASSERT_NE(ix.mapping(LayoutVector::Inputs).find("Root::in"), nullptr);
  EXPECT_EQ(ix.mapping(LayoutVector::Outputs).entries().at(0).path, "Root::out");

  // Two calls give the same pointer, whose contents equal a fresh build and whose kind is the
  // space's name.
  for (const SpaceCase& c : kSpaces) {
    auto first = ix.space(c.kind);
    auto second = ix.space(c.kind);
    ASSERT_TRUE(first.ok() && second.ok()) << c.text;
    EXPECT_EQ(*first, *second) << c.text;
    auto fresh = fresh_space(plan, c);
    ASSERT_TRUE(fresh.ok()) << c.text;
    EXPECT_EQ(**first, *fresh) << c.text;
    EXPECT_EQ((*first)->kind, c.text);
  }
  EXPECT_EQ((*ix.space(VariableSpaceKind::X))->refs.at(0).path, "Root.b::x");
}

TEST(PlanIndexes, AnIndexOutlivesTheOtherOwnersOfItsPlan) {
  auto record = compiled_record();
  const PortId x = record->plan.signal_to_port.at("Root.b::x");
  // One index built before the other owners let go, the rest after.
  std::shared_ptr<const PortPathIndex> paths(record, &record->indexes.port_paths());
  std::shared_ptr<const PlanIndexes> indexes(record, &record->indexes);
  record.reset();

  EXPECT_EQ(port_path_or_debug(x, *paths), "Root.b::x");
  EXPECT_EQ(indexes->ports_by_path().at("Root.b::x"), x);
  const MappingEntry* in = indexes->mapping(LayoutVector::Inputs).find("Root::in");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->dim, Dimension::scalar());
  auto space = indexes->space(VariableSpaceKind::X);
  ASSERT_TRUE(space.ok());
  EXPECT_EQ((*space)->refs.at(0).path, "Root.b::x");
  EXPECT_EQ(indexes->schedule_blocks().path_to_block.count("Root.a"), 1u);
}

TEST(PlanIndexes, AFailedSpaceKeepsNothingAndFailsAlikeAgain) {
  CompiledPlan plan = compiled_small_model();
  // An SO3 state stored as a scalar: the x space cannot name its representation.
  plan.port_metadata = test::with_manifold(plan.port_metadata, "Root.b::x", Manifold::SO3);
  const Record record(std::move(plan));
  // Both calls fail with the same error, and the x failure leaves the p space buildable.
  auto first = record.indexes.space(VariableSpaceKind::X);
  auto second = record.indexes.space(VariableSpaceKind::X);
  ASSERT_FALSE(first.ok());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(first.error().kind(), KestavoError::Kind::InvalidManifold);
  EXPECT_EQ(first.error().message(), second.error().message());
  EXPECT_TRUE(record.indexes.space(VariableSpaceKind::P).ok());
}

TEST(PlanIndexes, ConcurrentFirstUsesShareOneBuild) {
  const auto record = compiled_record();
  const PlanIndexes& ix = record->indexes;
  constexpr std::size_t kThreads = 6;
  // Three slots per thread: port paths, the outputs mapping and the y space, which is null if
  // building it failed.
  std::vector<const void*> seen(kThreads * 3);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      seen[t * 3] = &ix.port_paths();
      seen[t * 3 + 1] = &ix.mapping(LayoutVector::Outputs);
      auto y = ix.space(VariableSpaceKind::Y);
      seen[t * 3 + 2] = y.ok() ? *y : nullptr;
    });
  }
  for (std::thread& t : threads) t.join();
  // Every thread must have seen the very objects the index holds afterwards.
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t * 3], &ix.port_paths());
    EXPECT_EQ(seen[t * 3 + 1], &ix.mapping(LayoutVector::Outputs));
    EXPECT_EQ(seen[t * 3 + 2], *ix.space(VariableSpaceKind::Y));
  }
}

}  // namespace
}  // namespace kestavo
