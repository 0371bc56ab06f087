/*
 * Tests slice_plan_repr and effect_layout_repr, ordered_effect_entries, which pairs each path of
 * ordered_paths with its slot in the effect map and fails if one has none, and find_effect, which
 * looks a path up in the map by exact text.
 */
#include "plan/slice_plan_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestavo {
namespace {

// Three slots of which only two are ordered: Root.c::unlisted is in the map but not in
// ordered_paths.
EffectLayout effects() {
  EffectLayout l;
  l.effect_layout.emplace("Root::heat", EffectSlot{3, Dimension::vector(2)});
  l.effect_layout.emplace("Root.b::e", EffectSlot{0, Dimension::matrix(1, 3)});
  l.effect_layout.emplace("Root.c::unlisted", EffectSlot{9, Dimension::scalar()});
  l.ordered_paths = {"Root.b::e", "Root::heat"};
  l.total_size = 5;
  return l;
}

TEST(SlicePlanView, Reprs) {
  SlicePlan p;
  p.slices = {{0, Dimension::scalar(), "Root.a::x"}, {1, Dimension::matrix(3, 3), "Root.b::m"}};
  p.total_size = 10;
  EXPECT_EQ(slice_plan_repr(p), "SlicePlan(slices=2, total_size=10)");
  EXPECT_EQ(slice_plan_repr(SlicePlan{}), "SlicePlan(slices=0, total_size=0)");
  // The map's entries are counted, not the order's paths.
  EXPECT_EQ(effect_layout_repr(effects()), "EffectLayout(effects=3, total_size=5)");
  EXPECT_EQ(effect_layout_repr(EffectLayout{}), "EffectLayout(effects=0, total_size=0)");
}

TEST(SlicePlanView, EffectEntriesFollowTheOrder) {
  const EffectLayout l = effects();
  // The entries hold pointers to the layout's path and slot, so l must outlive r.
  auto r = ordered_effect_entries(l);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  // The result follows ordered_paths, not the map's own order.
  EXPECT_EQ(*(*r)[0].path, "Root.b::e");
  EXPECT_EQ(*(*r)[0].slot, (EffectSlot{0, Dimension::matrix(1, 3)}));
  EXPECT_EQ(*(*r)[1].path, "Root::heat");
  EXPECT_EQ(*(*r)[1].slot, (EffectSlot{3, Dimension::vector(2)}));
}

TEST(SlicePlanView, OrderedPathWithoutSlotFailsNamingIt) {
  EffectLayout l = effects();
  // A single ordered path without a slot fails the whole call.
  l.ordered_paths.push_back("Root.gone::e");
  auto r = ordered_effect_entries(l);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), KestavoError::Kind::SerializationError);
  // The message carries the kind's prefix followed by the missing path.
  EXPECT_EQ(r.error().message(),
            "Serialization error: effect path 'Root.gone::e' is listed in the effect order but has no slot in the "
            "effect layout");
}

TEST(SlicePlanView, FindEffectByExactPath) {
  const EffectLayout l = effects();
  // The lookup uses the map, so a path missing from the order is still found.
  ASSERT_NE(find_effect(l, "Root.c::unlisted"), nullptr);
  EXPECT_EQ(find_effect(l, "Root.c::unlisted")->offset, 9u);
  // Case, a shorter prefix and a trailing space all miss: only the exact path matches.
  for (const char* absent : {"", "root::heat", "Root::hea", "Root::heat "}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(find_effect(l, absent), nullptr);
  }
}

}  // namespace
}  // namespace kestavo
