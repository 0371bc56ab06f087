/*
 * Checks registered_ops_json, which renders the registered operation names as a compact JSON array
 * of strings. The text is checked by its shape, then read back with the JSON reader and compared
 * with the registry's iteration order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/json_reader.hpp"
#include "ir/op_registry.hpp"
#include "ir/op_registry_json.hpp"

namespace kestavo {
namespace {

TEST(RegisteredOpsJson, CompactArrayInByteOrder) {
  const std::string text = registered_ops_json();
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(R"(["abs","acos","acosh","add","add_at","argmax",)", 0), 0u) << text;
  const std::string tail = R"(,"update_at","vector","where","zeros","zeros_like"])";
  // Guards the substr below so its start cannot fall before index 0.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Byte order puts a name before its extensions, so "max" is directly followed by "max_reduce".
  EXPECT_NE(text.find(R"("max","max_reduce",)"), std::string::npos);
  EXPECT_NE(text.find(R"("min","min_reduce",)"), std::string::npos);
}

TEST(RegisteredOpsJson, ReadsBackAsEveryRegisteredName) {
  const std::string text = registered_ops_json();
  auto value = read_json_document(text, [](JsonReader& r) { return r.read_value(); });
  ASSERT_TRUE(value.ok());
  ASSERT_TRUE(value->is_array());
  std::vector<std::string> names;
  for (const JsonValue& item : value->as_array()) {
    ASSERT_TRUE(item.is_string());
    names.emplace_back(item.as_string());
  }
  std::vector<std::string> expected;
  for (const auto& [name, spec] : *OP_REGISTRY) expected.push_back(name);
  // Pins the count, so a registry change also shows up here and not just in the equality.
  ASSERT_EQ(expected.size(), 90u);
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace kestavo
