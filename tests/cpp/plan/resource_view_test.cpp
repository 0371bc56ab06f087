/*
 * Tests resource_view, which builds a ResourceView over a ResourceIr with the kind interpolator.
 * Its data, grid_points, values and output_shape are pointers into the record rather than copies,
 * so the view must not outlive the record.
 */
#include "plan/resource_view.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(ResourceView, LiftsGridPointsAndValuesFromObjectData) {
  ResourceIr r;
  r.path = "Root.tables::drag";
  r.name = "drag";
  r.data = JsonValue(JsonValue::Object{{"grid_points", JsonValue(JsonValue::Array{JsonValue(0.5)})},
                                       {"values", JsonValue(JsonValue::Array{JsonValue(std::int64_t{-3})})},
                                       {"other", JsonValue("x")}});
  r.input_dims = {Dimension::vector(7)};
  r.method = "cubic";
  r.n_out = 5;
  r.output_shape = Dimension::matrix(2, 3);
  const ResourceView v = resource_view(r);
  EXPECT_EQ(v.kind, "interpolator");
  EXPECT_EQ(v.path, "Root.tables::drag");
  EXPECT_EQ(v.name, "drag");
  ASSERT_NE(v.data, nullptr);
  // The view points at the record's own data, not at a copy of it.
  EXPECT_EQ(v.data, &r.data);
  ASSERT_NE(v.grid_points, nullptr);
  EXPECT_EQ(*v.grid_points, JsonValue(JsonValue::Array{JsonValue(0.5)}));
  ASSERT_NE(v.values, nullptr);
  EXPECT_EQ(*v.values, JsonValue(JsonValue::Array{JsonValue(std::int64_t{-3})}));
  EXPECT_EQ(v.method, "cubic");
  EXPECT_EQ(v.n_out, 5u);
  ASSERT_NE(v.output_shape, nullptr);
  EXPECT_EQ(*v.output_shape, Dimension::matrix(2, 3));
}

TEST(ResourceView, DefaultsWithoutDataOrOptionalFields) {
  // Null data, an array holding the key as a string, a bare string and an object whose key differs
  // only in case: none of them yields grid_points or values.
  const JsonValue datas[] = {JsonValue(), JsonValue(JsonValue::Array{JsonValue("grid_points")}),
                             JsonValue("values"), JsonValue(JsonValue::Object{{"Values", JsonValue(1)}})};
  for (const JsonValue& data : datas) {
    ResourceIr r;
    r.data = data;
    const ResourceView v = resource_view(r);
    // The data pointer is null only when the data itself is null.
    EXPECT_EQ(v.data == nullptr, data.is_null());
    EXPECT_EQ(v.grid_points, nullptr);
    EXPECT_EQ(v.values, nullptr);
    // Without a method set, the view reports linear; n_out and output_shape stay empty.
    EXPECT_EQ(v.method, "linear");
    EXPECT_FALSE(v.n_out.has_value());
    EXPECT_EQ(v.output_shape, nullptr);
  }
}

}  // namespace
}  // namespace kestavo
