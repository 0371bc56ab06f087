#include "plan/context_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestavo {
namespace {

std::vector<NamedSlice> slices() {
  return {{"x", 3, Dimension::vector(2)},
          {"b::x", 11, Dimension::scalar()},
          {"x", 17, Dimension::matrix(3, 3)},
          {"", 29, Dimension::vector(5)}};
}

TEST(ContextView, SuffixMatchTakesTheEarliestSlice) {
  const std::vector<NamedSlice> list = slices();
  const SliceNameIndex index(list);
  struct Case {
    const char* port_path;
    int slice;  // index into `list`, -1 for none
  };
  const Case cases[] = {
      {"Root.b::x", 0},        // "x" (first of two) wins over "b::x"
      {"Root.a::b::x", 0},     // both "b::x" and "x" match; "x" comes first
      {"Root.b::y", -1},
      {"Root.bx", -1},         // a suffix without "::" never counts
      {"x", -1},
      {"Root.b::", 3},         // the empty name
      {"Root.b:::x", 0},       // ":::x" holds "::" before ":x" and before "x"
      {"PortId(3v1)", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port_path);
    const NamedSlice* got = index.match(c.port_path);
    if (c.slice < 0) {
      EXPECT_EQ(got, nullptr);
    } else {
      EXPECT_EQ(got, &list[static_cast<std::size_t>(c.slice)]);
    }
  }
}

TEST(ContextView, LaterDuplicateNameNeverWinsAndEmptyListMatchesNothing) {
  const std::vector<NamedSlice> list = {{"b::x", 1, Dimension::scalar()}, {"x", 2, Dimension::scalar()},
                                        {"b::x", 3, Dimension::scalar()}};
  const SliceNameIndex index(list);
  EXPECT_EQ(index.match("Root.a::b::x"), &list[0]);
  EXPECT_EQ(index.match("Root.c::x"), &list[1]);
  const std::vector<NamedSlice> none;
  EXPECT_EQ(SliceNameIndex(none).match("Root.b::x"), nullptr);
}

TEST(ContextView, MemberPath) {
  EXPECT_EQ(member_path("Root.plant", "k"), "Root.plant::k");
  EXPECT_EQ(member_path("", ""), "::");
}

}  // namespace
}  // namespace kestavo
