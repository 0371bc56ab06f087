#include "plan/context_view.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

std::vector<NamedSlice> slices() {
  return {{"x", 3, Dimension::vector(2)},
          {"b::x", 11, Dimension::scalar()},
          {"x", 17, Dimension::matrix(3, 3)},
          {"", 29, Dimension::vector(5)}};
}

// A context whose state slices are `list`, stored as a plan stores it.
BlockContext holding(std::vector<NamedSlice> list) {
  BlockContext c;
  c.state_slices = std::move(list);
  return c;
}

TEST(ContextView, SuffixMatchTakesTheEarliestSlice) {
  const BlockContexts stored = {holding(slices())};
  const SliceNameIndex index(stored[0].get<"state_slices">());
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
    const std::optional<std::size_t> got = index.match(c.port_path);
    if (c.slice < 0) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      EXPECT_EQ(got, static_cast<std::size_t>(c.slice));
    }
  }
}

TEST(ContextView, LaterDuplicateNameNeverWinsAndEmptyListMatchesNothing) {
  const BlockContexts stored = {holding({{"b::x", 1, Dimension::scalar()},
                                         {"x", 2, Dimension::scalar()},
                                         {"b::x", 3, Dimension::scalar()}}),
                                 holding({})};
  const SliceNameIndex index(stored[0].get<"state_slices">());
  EXPECT_EQ(index.match("Root.a::b::x"), 0u);
  EXPECT_EQ(index.match("Root.c::x"), 1u);
  EXPECT_EQ(SliceNameIndex(stored[1].get<"state_slices">()).match("Root.b::x"), std::nullopt);
}

TEST(ContextView, MemberPath) {
  EXPECT_EQ(member_path("Root.plant", "k"), "Root.plant::k");
  EXPECT_EQ(member_path("", ""), "::");
}

}  // namespace
}  // namespace kestavo
