/*
 * Tests that copies and moves of PortIr and PortDecl each keep their own boxed optional fields,
 * and that equality looks at every field. expect_each_field_compared changes one named field at a
 * time on a full record and expects the result to differ from the unchanged record.
 */
#include "ir/port.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "codec/json_value.hpp"
#include "ir/port_record.hpp"
#include "testing/port_test_support.hpp"
#include "testing/record_equality.hpp"

namespace kestavo {
namespace {

TEST(Port, CopiesOwnTheirBoxedFields) {
  PortIr port;
  port.expr_id = "e7";
  port.default_value = JsonValue(2.5);
  PortIr copy = port;
  *copy.expr_id = "e8";
  *copy.default_value = JsonValue(false);
  EXPECT_EQ(*port.expr_id, "e7");
  EXPECT_EQ(*port.default_value, JsonValue(2.5));
  EXPECT_NE(copy, port);
  // Copy assignment back over the changed copy restores equality.
  copy = port;
  EXPECT_EQ(copy, port);

  PortDecl decl{.kind = SignalKind::Param, .default_value = JsonValue(JsonValue::Array{JsonValue(1), JsonValue(-2)})};
  const PortDecl before = decl;
  // The moved-to declaration must equal a copy taken before the move; the moved-from object is not
  // inspected.
  PortDecl moved = std::move(decl);
  EXPECT_EQ(moved, before);
  // A declaration without a default tests false, differs from one that has a default, and yields
  // nullopt from as_optional; with a default, as_optional returns that same value.
  const PortDecl none{.kind = SignalKind::Param};
  EXPECT_FALSE(none.default_value);
  EXPECT_NE(none, before);
  EXPECT_EQ(none.default_value.as_optional(), std::nullopt);
  EXPECT_EQ(before.default_value.as_optional(), std::optional<JsonValue>(*before.default_value));
}

// The port's own fields and each record's own compare, the texts included
// (an absent texts part equals two empty texts: port_fields_test.cpp).
TEST(Port, EqualityComparesEveryField) {
  using test::expect_each_field_compared;
  // Each change must actually alter the full record's value. For example, the dtype change to
  // Float counts because full_port_ir's dtype is Bool, and clearing the description still differs
  // because the unit "m/s" keeps the texts part.
  expect_each_field_compared<PortIr>(
      test::full_port_ir(), {
                                {"name", [](auto& p) { p.port.name += "!"; }},
                                {"path", [](auto& p) { p.port.path += "!"; }},
                                {"dim", [](auto& p) { p.port.dim = Dimension::scalar(); }},
                                {"dtype", [](auto& p) { p.port.dtype = DType::Float; }},
                                {"description", [](auto& p) { p.port.set_description(""); }},
                                {"unit", [](auto& p) { p.port.set_unit("km/h"); }},
                                {"expr", [](auto& p) { p.expr = test::literal(2.5); }},
                                {"expr_id", [](auto& p) { p.expr_id.reset(); }},
                                {"signal_kind", [](auto& p) { p.signal_kind = SignalKind::Output; }},
                                {"default_value", [](auto& p) { p.default_value = JsonValue(2); }},
                                {"manifold", [](auto& p) { p.manifold.reset(); }},
                            });
  // full_port_decl's dim is [4] and its unit is "rad", so vector(5) and an empty unit both change
  // the record; the part stays held through the description "attitude".
  expect_each_field_compared<PortDecl>(
      test::full_port_decl(), {
                                  {"name", [](auto& d) { d.port.name += "!"; }},
                                  {"path", [](auto& d) { d.port.path += "!"; }},
                                  {"dim", [](auto& d) { d.port.dim = Dimension::vector(5); }},
                                  {"dtype", [](auto& d) { d.port.dtype = DType::Float; }},
                                  {"description", [](auto& d) { d.port.set_description("angle"); }},
                                  {"unit", [](auto& d) { d.port.set_unit(""); }},
                                  {"kind", [](auto& d) { d.kind = SignalKind::DState; }},
                                  {"manifold", [](auto& d) { d.manifold = Manifold::Euclidean; }},
                                  {"default_value", [](auto& d) { d.default_value.reset(); }},
                              });
}

}  // namespace
}  // namespace kestavo
