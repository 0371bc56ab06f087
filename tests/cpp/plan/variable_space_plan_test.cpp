/*
 * Checks that build_variable_space_plan makes one VariableRefPlan per slice of a SlicePlan,
 * filling texts, manifold and representation from per-port metadata and defaults from parameter
 * defaults first and metadata second, and that build_effect_space_plan does the same for an
 * EffectLayout. The helpers build a four-slice state plan, metadata for three of its ports, and
 * defaults for two, one of which has no metadata. The tests cover record contents and reprs,
 * tangent-sized slices, a shape refused by SO3, sizes past 64 bits, layout order and a missing
 * ordered path.
 */
#include "plan/variable_space_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

// Builds port metadata whose unit and description embed the port's own name, so a test can tell
// which port's texts reached a record.
PortIr meta(std::string path, Dimension dim, std::optional<Manifold> manifold,
            std::optional<JsonValue> default_value = std::nullopt) {
  PortIr p;
  // The name is the text after the last ':', so "Root.a::q" gives "q"; a path with no ':' makes
  // rfind give npos, which wraps to 0 and keeps the whole path.
  p.port.name = path.substr(path.rfind(':') + 1);
  p.port.path = path;
  p.port.dim = dim;
  p.port.set_unit("u:" + p.port.name);
  p.port.set_description("d:" + p.port.name);
  p.manifold = manifold;
  p.default_value = std::move(default_value);
  return p;
}

SlicePlan states_plan() {
  SlicePlan p;
  p.slices = {{0, Dimension::vector(4), "Root.a::q"},
              {4, Dimension::matrix(3, 3), "Root.b::q"},
              {13, Dimension::vector(2), "Root.a::w"},
              {15, Dimension::scalar(), "Root.c::bare"}};
  p.total_size = 21;  // stored, not the sum
  return p;
}

PortMetadataMap metadata() {
  PortMetadataMap m;
  m.emplace("Root.a::q", meta("Root.a::q", Dimension::vector(4), Manifold::SO3));
  // The 7 loses to the parameter default 2.5 in the first test, but is used in the tangent test,
  // which passes no parameter defaults.
  m.emplace("Root.b::q", meta("Root.b::q", Dimension::matrix(3, 3), Manifold::SO3, JsonValue(std::uint64_t{7})));
  m.emplace("Root.a::w", meta("Root.a::w", Dimension::vector(2), Manifold::Euclidean,
                              JsonValue(JsonValue::Array{JsonValue(0.0), JsonValue(1.0)})));
  return m;
}

DefaultValueMap defaults() {
  DefaultValueMap d;
  d.emplace("Root.b::q", JsonValue(2.5));
  d.emplace("Root.c::bare", JsonValue(JsonValue::Object{{"k", JsonValue("v")}, {"a", JsonValue(true)}}));
  return d;
}

TEST(VariableSpacePlan, RecordsFromSlicesMetadataAndDefaults) {
  auto r = build_variable_space_plan("x", states_plan(), metadata(), defaults());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->kind, "x");
  // The slice sizes add up to 4+9+2+1=16, so getting 21 shows the total is copied from the plan.
  EXPECT_EQ(r->total_size, 21u);
  // The leaf name 'q' belongs to two ports and is qualified by its system ("a.q", "b.q"), while
  // 'w' and 'bare' stay short; defaults come back as compact JSON text with object keys in order,
  // so "a" comes before "k".
  const std::vector<VariableRefPlan> expected = {
      {"a.q", "Root.a::q", "x", {4}, "u:q", "d:q", 0, 4, std::nullopt, "SO3", "Quaternion"},
      // The parameter default wins over the metadata's.
      {"b.q", "Root.b::q", "x", {3, 3}, "u:q", "d:q", 4, 9, "2.5", "SO3", "RotationMatrix"},
      {"w", "Root.a::w", "x", {2}, "u:w", "d:w", 13, 2, "[0.0,1.0]", "Euclidean", std::nullopt},
      // No metadata: empty texts, defaults still looked up.
      {"bare", "Root.c::bare", "x", {1}, "", "", 15, 1, R"({"a":true,"k":"v"})", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(r->refs, expected);
  EXPECT_EQ(variable_space_plan_repr(*r), "VariableSpacePlan(kind='x', refs=4, total_size=21)");
  EXPECT_EQ(variable_ref_plan_repr(r->refs[2]), "VariableRefPlan(name='w', path='Root.a::w', kind='x', start=13, size=2)");
}

// The slices are three wide while the metadata records vector(4) and matrix(3,3): dim and size
// follow the slice, representation follows the metadata's storage shape.
TEST(VariableSpacePlan, TangentSlicesKeepTheStorageRepresentation) {
  SlicePlan p;
  p.slices = {{0, Dimension::vector(3), "Root.a::q"}, {3, Dimension::vector(3), "Root.b::q"}};
  p.total_size = 6;
  auto r = build_variable_space_plan("xdot", p, metadata(), {});
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->refs.size(), 2u);
  EXPECT_EQ(r->refs[0].dim, std::vector<std::uint64_t>{3});
  EXPECT_EQ(r->refs[0].size, 3u);
  EXPECT_EQ(r->refs[0].representation, "Quaternion");
  EXPECT_EQ(r->refs[1].representation, "RotationMatrix");
  EXPECT_EQ(r->refs[1].default_value, "7");
}

TEST(VariableSpacePlan, So3MetadataOfOtherShapeFailsTheSpace) {
  // Marking the Vector(2) port as SO3 makes the whole build fail, not just that one record.
  const PortMetadataMap m = test::with_manifold(metadata(), "Root.a::w", Manifold::SO3);
  auto r = build_variable_space_plan("x", states_plan(), m, defaults());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), KestavoError::Kind::InvalidManifold);
  EXPECT_EQ(r.error().message(),
            "Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix storage, "
            "got Vector(2).");
}

// A matrix(max, 2) slice has size 2*max = 36893488147419103230, which needs more than 64 bits;
// with no metadata or defaults the build still succeeds and prints the exact value.
TEST(VariableSpacePlan, HugeRestoredShapesGiveExactSizes) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  SlicePlan p;
  p.slices = {{max, Dimension::matrix(max, 2), "Root.a::big"}};
  p.total_size = 1;
  auto r = build_variable_space_plan("p", p, {}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(exact_count_text(r->refs[0].size), "36893488147419103230");
  EXPECT_EQ(variable_ref_plan_repr(r->refs[0]),
            "VariableRefPlan(name='big', path='Root.a::big', kind='p', start=18446744073709551615, "
            "size=36893488147419103230)");
}

// The slots are added in a different order from ordered_paths, and the records follow
// ordered_paths; effect records carry empty texts and no default or manifold.
TEST(VariableSpacePlan, EffectSpaceInLayoutOrder) {
  EffectLayout l;
  l.effect_layout.emplace("Root.b::heat", EffectSlot{2, Dimension::vector(3)});
  l.effect_layout.emplace("Root.a::heat", EffectSlot{0, Dimension::matrix(1, 2)});
  l.effect_layout.emplace("Root::flow", EffectSlot{5, Dimension::scalar()});
  l.ordered_paths = {"Root.a::heat", "Root.b::heat", "Root::flow"};
  l.total_size = 8;
  auto r = build_effect_space_plan(l);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::vector<VariableRefPlan> expected = {
      {"a.heat", "Root.a::heat", "effects", {1, 2}, "", "", 0, 2, std::nullopt, std::nullopt, std::nullopt},
      {"b.heat", "Root.b::heat", "effects", {3}, "", "", 2, 3, std::nullopt, std::nullopt, std::nullopt},
      {"flow", "Root::flow", "effects", {1}, "", "", 5, 1, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(r->refs, expected);
  EXPECT_EQ(r->total_size, 8u);
  EXPECT_EQ(variable_space_plan_repr(*r), "VariableSpacePlan(kind='effects', refs=3, total_size=8)");
}

// An empty layout gives no refs and a total of 0; a path in ordered_paths with no slot fails the
// build, and the message quotes that path.
TEST(VariableSpacePlan, EmptyEffectLayoutAndMissingOrderedPath) {
  auto empty = build_effect_space_plan(EffectLayout{});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(variable_space_plan_repr(*empty), "VariableSpacePlan(kind='effects', refs=0, total_size=0)");

  EffectLayout l;
  l.effect_layout.emplace("Root.a::heat", EffectSlot{0, Dimension::scalar()});
  l.ordered_paths = {"Root.a::heat", "Root.b::lost"};
  auto r = build_effect_space_plan(l);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("'Root.b::lost'"), std::string::npos);
}

}  // namespace
}  // namespace kestavo
