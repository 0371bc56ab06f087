/*
 * Tests program_entry_name, which returns the text after the last "::" of a key, or the whole key
 * when it has none.
 */
#include "plan/program_view.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(ProgramView, EntryNameIsTheTextAfterTheLastSeparator) {
  struct Case {
    const char* key;
    const char* name;
  };
  // In "a:::b" the last "::" covers the third and fourth characters, leaving "b".
  const Case cases[] = {
      {"Root.plant::x", "x"}, {"a::b::c", "c"}, {"x::", ""}, {"x", "x"}, {"", ""}, {"a:::b", "b"}, {"::", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(program_entry_name(c.key), c.name) << c.key;
}

}  // namespace
}  // namespace kestavo
