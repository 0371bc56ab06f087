#include "ir/port.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "codec/json_value.hpp"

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
  copy = port;
  EXPECT_EQ(copy, port);

  PortDecl decl{.kind = SignalKind::Param, .default_value = JsonValue(JsonValue::Array{JsonValue(1), JsonValue(-2)})};
  const PortDecl before = decl;
  PortDecl moved = std::move(decl);
  EXPECT_EQ(moved, before);
  const PortDecl none{.kind = SignalKind::Param};
  EXPECT_FALSE(none.default_value);
  EXPECT_NE(none, before);
  EXPECT_EQ(none.default_value.as_optional(), std::nullopt);
  EXPECT_EQ(before.default_value.as_optional(), std::optional<JsonValue>(*before.default_value));
}

}  // namespace
}  // namespace kestavo
