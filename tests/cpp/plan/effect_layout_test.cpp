/*
 * Checks that a default EffectLayout holds no slots, no ordered paths and a zero total. It also
 * checks that equality looks at every field: each named edit changes one field of a copy of a full
 * layout, and the copy must then compare unequal.
 */
#include "plan/effect_layout.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "artifact/effect_layout_record.hpp"
#include "testing/record_equality.hpp"

namespace kestavo {
namespace {

// A 1x3 matrix at offset 0 fills 0..2 and a 2-vector at 3 fills 3..4, so total_size is 5 and
// ordered_paths lists the paths by offset.
EffectLayout full_layout() {
  EffectLayout l;
  l.effect_layout.emplace("Root::heat", EffectSlot{3, Dimension::vector(2)});
  l.effect_layout.emplace("Root.b::e", EffectSlot{0, Dimension::matrix(1, 3)});
  l.ordered_paths = {"Root.b::e", "Root::heat"};
  l.total_size = 5;
  return l;
}

TEST(EffectLayout, NewLayoutIsEmpty) {
  const EffectLayout l;
  EXPECT_TRUE(l.effect_layout.empty());
  EXPECT_TRUE(l.ordered_paths.empty());
  EXPECT_EQ(l.total_size, 0u);
}

TEST(EffectLayout, EqualityComparesEveryField) {
  test::expect_each_field_compared<EffectLayout>(
      full_layout(), {
                         {"effect_layout offset", [](auto& l) { l.effect_layout.at("Root::heat").offset = 4; }},
                         {"effect_layout shape",
                          [](auto& l) { l.effect_layout.at("Root::heat").shape = Dimension::matrix(2, 1); }},
                         {"effect_layout entry", [](auto& l) { l.effect_layout.erase("Root.b::e"); }},
                         {"ordered_paths", [](auto& l) { std::swap(l.ordered_paths[0], l.ordered_paths[1]); }},
                         {"total_size", [](auto& l) { l.total_size = 6; }},
                     });
}

}  // namespace
}  // namespace kestavo
