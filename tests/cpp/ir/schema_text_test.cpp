/*
 * Tests SchemaText, which keeps a schema string of its own only when it differs from the
 * kSystemIrSchema constant and otherwise refers to that constant. held reports which of the two
 * states it is in. Both states must compare, copy, swap and round-trip through SystemIr JSON in
 * the same way.
 */
#include "ir/schema_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ir/system_ir.hpp"

namespace kestavo {
namespace {

// The rest of a minimal SystemIr document after the schema, in the writer's field order, so the
// written text can be compared byte for byte with the text that was read.
constexpr const char* kTail =
    R"(,"name":"n","blocks":{},"subsystems":{},"connections":[],"system_inputs":[],"system_outputs":[],)"
    R"("resources":{}})";

TEST(SchemaText, NewDescriptionsShareTheConstant) {
  const SystemIr a;
  EXPECT_FALSE(a.schema.held());
  EXPECT_EQ(a.schema.view(), "kestavo.system-ir");
  const SystemIr copy = a;
  EXPECT_FALSE(copy.schema.held());
  EXPECT_EQ(copy.schema, a.schema);
}

TEST(SchemaText, ReadTextIsHeldOnlyWhenItDiffers) {
  struct Case {
    const char* schema;
    bool held;
  };
  const std::vector<Case> cases = {
      {"kestavo.system-ir", false}, {"", true}, {"kestavo.system-ir2", true}, {"other \xC3\xA9", true}};
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"schema":")") + c.schema + "\"" + kTail;
    auto read = SystemIr::read_json(text);
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(read->schema.view(), c.schema);
    EXPECT_EQ(read->schema.held(), c.held) << c.schema;
    auto written = read->write_json();
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, text);
    // Equal to a new description only when the text is the constant.
    SystemIr fresh;
    fresh.name = "n";
    EXPECT_EQ(*read == fresh, !c.held) << c.schema;
  }
}

TEST(SchemaText, AssignedCopiedAndCompared) {
  SchemaText s;
  s = "custom";
  EXPECT_TRUE(s.held());
  EXPECT_EQ(s, "custom");
  SchemaText copy = s;
  // Assigning text equal to the constant drops the held copy, while copy keeps its own.
  s = std::string(kSystemIrSchema);
  EXPECT_FALSE(s.held());
  EXPECT_EQ(copy.view(), "custom");
  EXPECT_NE(copy, s);
  EXPECT_EQ(s, SchemaText());
  // After the swap, each side has the other's state, held included.
  copy.swap(s);
  EXPECT_EQ(s.view(), "custom");
  EXPECT_FALSE(copy.held());
  EXPECT_EQ(SchemaText(std::string("custom")), s);
  EXPECT_EQ(SchemaText(std::string_view("kestavo.system-ir")).held(), false);
}

}  // namespace
}  // namespace kestavo
