#include "plan/block_program.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::scalar_literal;

BlockProgram full_program() {
  BlockProgram p;
  p.path = "Root.plant";
  p.state_outputs.emplace("slow", scalar_literal(1.0));
  p.input_outputs.emplace("fast", scalar_literal(2.0));
  p.dynamics.emplace("Root.plant::x", scalar_literal(3.0));
  p.next_step.emplace("Root.plant::n", scalar_literal(4.0));
  p.constraints.emplace("Root.plant::x", scalar_literal(5.0));
  p.effects.emplace("heat", scalar_literal(6.0));
  p.effect_output_paths.emplace("heat", "Root::heat");
  return p;
}

TEST(BlockProgram, EqualityComparesEveryField) {
  EXPECT_EQ(full_program(), full_program());
  // Copies share expression nodes yet compare by value.
  const BlockProgram copy = full_program();
  EXPECT_EQ(BlockProgram(copy), copy);

  const std::vector<std::function<void(BlockProgram&)>> edits = {
      [](BlockProgram& p) { p.path = "Root.other"; },
      [](BlockProgram& p) { p.state_outputs.begin()->second = scalar_literal(9.0); },
      [](BlockProgram& p) { p.input_outputs.clear(); },
      [](BlockProgram& p) { p.dynamics.begin()->second = scalar_literal(9.0); },
      [](BlockProgram& p) { p.next_step.clear(); },
      [](BlockProgram& p) { p.constraints.emplace("Root.plant::z", scalar_literal(9.0)); },
      [](BlockProgram& p) { p.effects.begin()->second = scalar_literal(9.0); },
      [](BlockProgram& p) { p.effect_output_paths.begin()->second = "Root.plant::heat"; },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    BlockProgram changed = full_program();
    edits[i](changed);
    EXPECT_NE(changed, full_program());
  }
}

TEST(BlockProgram, AProgramMapCopiedFromABlockKeepsTheEntriesInKeyOrder) {
  ExprNodeMap exprs;
  exprs.emplace("Root.plant::z", scalar_literal(1.0));
  exprs.emplace("Root.plant::a", scalar_literal(2.0));
  exprs.emplace("Root.plant::m", scalar_literal(3.0));
  const ProgramExprMap program = exprs;
  ASSERT_EQ(program.size(), exprs.size());
  auto in = exprs.begin();
  for (const auto& [key, node] : program) {
    EXPECT_EQ(key, in->first);
    // The same shared node, not a copy of its tree.
    EXPECT_EQ(node.identity(), in->second.identity());
    ++in;
  }
  EXPECT_TRUE(ProgramExprMap(ExprNodeMap{}).empty());
}

}  // namespace
}  // namespace kestavo
