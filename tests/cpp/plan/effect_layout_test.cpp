#include "plan/effect_layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kestavo {
namespace {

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
  EXPECT_EQ(full_layout(), full_layout());
  const std::vector<std::function<void(EffectLayout&)>> edits = {
      [](EffectLayout& l) { l.effect_layout.at("Root::heat").offset = 4; },
      [](EffectLayout& l) { l.effect_layout.at("Root::heat").shape = Dimension::matrix(2, 1); },
      [](EffectLayout& l) { l.effect_layout.erase("Root.b::e"); },
      [](EffectLayout& l) { std::swap(l.ordered_paths[0], l.ordered_paths[1]); },
      [](EffectLayout& l) { l.total_size = 6; },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    EffectLayout changed = full_layout();
    edits[i](changed);
    EXPECT_NE(changed, full_layout());
  }
}

}  // namespace
}  // namespace kestavo
