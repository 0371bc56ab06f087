/*
 * Tests equality of BlockProgram and the maps that hold programs and their expressions. Equality
 * must look at every field. A ProgramExprMap built from an ExprNodeMap must keep its entry order
 * and share its expression nodes rather than copy them. A BlockProgramMap must keep the first
 * program given for a key however it is inserted, and iterate in sorted key order.
 */
#include "plan/block_program.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "artifact/block_program_record.hpp"
#include "testing/record_equality.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::scalar_literal;

// Fills every field with a distinct value, so that changing any single field makes the program
// differ.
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
  // Copies share expression nodes yet compare by value.
  const BlockProgram copy = full_program();
  EXPECT_EQ(BlockProgram(copy), copy);
  // Each entry names a field and a change that touches only that field, applied to a fresh full
  // program.
  test::expect_each_field_compared<BlockProgram>(
      full_program(),
      {
          {"path", [](auto& p) { p.path = "Root.other"; }},
          {"state_outputs", [](auto& p) { p.state_outputs.begin()->second = scalar_literal(9.0); }},
          {"input_outputs", [](auto& p) { p.input_outputs.clear(); }},
          {"dynamics", [](auto& p) { p.dynamics.begin()->second = scalar_literal(9.0); }},
          {"next_step", [](auto& p) { p.next_step.clear(); }},
          {"constraints", [](auto& p) { p.constraints.emplace("Root.plant::z", scalar_literal(9.0)); }},
          {"effects", [](auto& p) { p.effects.begin()->second = scalar_literal(9.0); }},
          {"effect_output_paths", [](auto& p) { p.effect_output_paths.begin()->second = "Root.plant::heat"; }},
      });
}

// Keys go in out of order; walking both maps in step checks that the copy yields its entries in
// the same order as its source.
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

// Programs made here differ only by path and literal value, so equality shows which of two
// programs for one key was kept.
BlockProgram program_of(const std::string& path, double value) {
  BlockProgram p;
  p.path = path;
  p.state_outputs.emplace("y", scalar_literal(value));
  return p;
}

// A key given twice keeps one entry, the first program, whether the second
// comes with the end hint (programs built in key order), with a hint
// elsewhere or without one.
TEST(BlockProgramMap, AKeyGivenTwiceKeepsTheFirstProgram) {
  using Add = std::function<void(BlockProgramMap&, const std::string&, BlockProgram)>;
  // These are the three ways to insert, and each must behave identically.
  const std::vector<std::pair<const char*, Add>> ways = {
      {"end hint",
       [](BlockProgramMap& m, const std::string& key, BlockProgram p) { m.emplace_hint(m.end(), key, std::move(p)); }},
      {"begin hint",
       [](BlockProgramMap& m, const std::string& key, BlockProgram p) {
         m.emplace_hint(m.begin(), key, std::move(p));
       }},
      {"no hint", [](BlockProgramMap& m, const std::string& key, BlockProgram p) { m.emplace(key, std::move(p)); }},
  };
  for (const auto& [name, add] : ways) {
    SCOPED_TRACE(name);
    // Alone, then last of several, then before others.
    BlockProgramMap map;
    add(map, "Root.b", program_of("Root.b", 1.0));
    // The second program for Root.b is dropped, leaving the map at one entry.
    add(map, "Root.b", program_of("Root.b", 2.0));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("Root.b"), program_of("Root.b", 1.0));
    add(map, "Root.c", program_of("Root.c", 3.0));
    add(map, "Root.c", program_of("Root.c", 4.0));
    // Root.c repeats as the last key, Root.a arrives before all others and Root.b repeats in the
    // middle.
    add(map, "Root.a", program_of("Root.a", 5.0));
    add(map, "Root.b", program_of("Root.b", 6.0));
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("Root.a"), program_of("Root.a", 5.0));
    EXPECT_EQ(map.at("Root.b"), program_of("Root.b", 1.0));
    EXPECT_EQ(map.at("Root.c"), program_of("Root.c", 3.0));
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.emplace_back(entry.first);
    // Iteration is sorted by key even though insertion ran b, c, a.
    EXPECT_EQ(keys, (std::vector<std::string>{"Root.a", "Root.b", "Root.c"}));
  }
  // The position handed back is the kept entry's.
  BlockProgramMap map;
  map.emplace_hint(map.end(), "Root.a", program_of("Root.a", 1.0));
  map.emplace_hint(map.end(), "Root.b", program_of("Root.b", 2.0));
  // With the end hint a duplicate hands back the existing entry. Position 1 is Root.b's slot after
  // Root.a, and it still holds the 2.0 program, not the 9.0 one offered.
  const BlockProgramMap::const_iterator kept = map.emplace_hint(map.end(), "Root.b", program_of("Root.b", 9.0));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(kept.position(), 1u);
  EXPECT_EQ((*kept).first, "Root.b");
  EXPECT_EQ((*kept).second, program_of("Root.b", 2.0));
  // Plain emplace reports the duplicate by returning false.
  EXPECT_EQ(map.emplace("Root.a", program_of("Root.a", 9.0)), false);
}

}  // namespace
}  // namespace kestavo
