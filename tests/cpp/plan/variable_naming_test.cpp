/*
 * Tests short_variable_name, which keeps the text after the last "::", qualified_variable_name,
 * which rewrites a path as the cases show, and assign_variable_names, which gives a key its short
 * name unless another distinct key shares it, and its qualified name otherwise.
 */
#include "plan/variable_naming.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestavo {
namespace {

TEST(VariableNaming, ShortAndQualifiedNames) {
  struct Case {
    std::string_view path;
    std::string_view short_name;
    std::string_view qualified;
  };
  // A path without "::" stays whole; a leading "Root." or "Root::" is dropped only when "::"
  // follows, so "Rooted." and "Other.Root" remain; only the last "::" becomes a dot.
  const std::vector<Case> cases = {
      {"Root.plant::x", "x", "plant.x"},
      {"Root.sub.plant::x", "x", "sub.plant.x"},
      {"Root::u", "u", "u"},
      {"Root.sub.y", "y", "Root.sub.y"},
      {"plain", "plain", "plain"},
      {"Rooted.b::u", "u", "Rooted.b.u"},
      {"Other.Root::v", "v", "Other.Root.v"},
      {"Root.::w", "w", ".w"},
      {"::w", "w", ".w"},
      {"Root.a::b::c", "c", "a::b.c"},
      {"Root.a.b::", "", "a.b."},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(short_variable_name(c.path), c.short_name);
    EXPECT_EQ(qualified_variable_name(c.path), c.qualified);
  }
}

TEST(VariableNaming, ShortNameOnlyWhereUniqueAmongDistinctKeys) {
  struct Case {
    std::vector<std::string_view> keys;
    std::vector<std::string> names;
  };
  // x clashes between plant and ctrl, so both get qualified names, while the unique v keeps its
  // short name.
  const std::vector<Case> cases = {
      {{"Root.plant::x", "Root.ctrl::x", "Root.plant::v"}, {"plant.x", "ctrl.x", "v"}},
      {{"Root.sub.plant::x", "Root::x"}, {"sub.plant.x", "x"}},
      {{"Root::u", "Root.b::u"}, {"u", "b.u"}},
      {{"Root.sub.y", "Root.c::y"}, {"Root.sub.y", "c.y"}},
      {{"Root.a::q", "Root.b::q", "Root.a::w"}, {"a.q", "b.q", "w"}},
      // A key listed twice is one key: no clash with itself.
      {{"Root.a::q", "Root.a::q"}, {"q", "q"}},
      // Qualified names are not made unique beyond the rule.
      {{"Root.a::q", "a::q"}, {"a.q", "a.q"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    // The result lists one name for each key, in the order of the keys.
    EXPECT_EQ(assign_variable_names(c.keys), c.names);
  }
}

}  // namespace
}  // namespace kestavo
