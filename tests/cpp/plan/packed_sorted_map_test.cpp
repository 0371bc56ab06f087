/*
 * Exercises PackedSortedMap through several uses: building from entries in any order, appends
 * settled afterwards, single inserts, lookups and erases, and copies and moves. In each case the
 * keys end up unique and sorted, and where a key repeats the later value is kept.
 */
#include "plan/packed_sorted_map.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

// Values long enough to live outside the string, so a copy or move that
// goes wrong shows under the sanitizers.
using Map = PackedSortedMap<std::string, std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(const Map& m) { return Entries(m.begin(), m.end()); }
std::string long_text(const std::string& s) { return s + " held apart from its record"; }

TEST(PackedSortedMap, AnEmptyMapIsOnePointerAndHoldsNothing) {
  // The map object is one pointer wide, so its entries are held elsewhere.
  static_assert(sizeof(Map) == sizeof(void*));
  const Map m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.begin(), m.end());
  EXPECT_EQ(m.find("a"), m.end());
  EXPECT_FALSE(m.contains("a"));
  EXPECT_THROW((void)m.at("a"), std::out_of_range);
  EXPECT_EQ(m, Map(Entries{}));
}

TEST(PackedSortedMap, BuiltFromEntriesInAnyOrderKeepsTheLaterOfEqualKeys) {
  const Map m(Entries{{"e", long_text("e")},
                      {"b", long_text("b")},
                      {"e", long_text("E")},
                      {"a", long_text("a")},
                      {"b", long_text("B")},
                      {"i", long_text("i")}});
  // Repeated "e" and "b" resolve to their later values, and iteration is sorted whatever the input
  // order.
  EXPECT_EQ(entries(m), (Entries{{"a", long_text("a")}, {"b", long_text("B")}, {"e", long_text("E")}, {"i", long_text("i")}}));
  EXPECT_EQ(m.find(std::string_view("e"))->second, long_text("E"));
  EXPECT_EQ(m.find("c"), m.end());
  EXPECT_EQ(m.at("i"), long_text("i"));
  EXPECT_EQ((Map{{"y", "2"}, {"x", "1"}}), Map(Entries{{"x", "1"}, {"y", "2"}}));
}

TEST(PackedSortedMap, AppendedEntriesAreSettledInOrderKeepingTheLaterOfEqualKeys) {
  const std::vector<Entries> cases = {
      {},
      {{"a", long_text("a")}, {"b", long_text("b")}, {"c", long_text("c")}},
      {{"c", long_text("c")}, {"a", long_text("a")}, {"c", long_text("C")}, {"b", long_text("b")}, {"a", long_text("A")}},
      {{"k", long_text("k1")}, {"k", long_text("k2")}, {"k", long_text("k3")}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Map m;
    // reserve(1) is below the size of three of the four cases, so appends must grow the room;
    // order and duplicates are left for settle to resolve.
    m.reserve(1);
    for (const auto& e : cases[i]) m.append(std::pair(e));
    m.settle();
    EXPECT_EQ(m, Map(cases[i]));
  }
}

TEST(PackedSortedMap, ChangesKeepTheOrderAndGrowTheRoom) {
  Map m;
  m.insert_or_assign("d", long_text("d"));
  m.insert_or_assign("g", long_text("g"));  // appended
  m.insert_or_assign("a", long_text("a"));  // placed
  m.insert_or_assign("d", long_text("D"));  // replaced
  EXPECT_TRUE(m.emplace("e", long_text("e")));
  EXPECT_FALSE(m.emplace("e", long_text("x")));
  // operator[] on a missing key inserts it and returns the value to assign.
  m["0"] = long_text("z");
  m.at("a") += "!";
  // erase returns how many entries it removed: 1 for a held key and 0 otherwise.
  EXPECT_EQ(m.erase("g"), 1u);
  EXPECT_EQ(m.erase("h"), 0u);
  EXPECT_EQ(entries(m), (Entries{{"0", long_text("z")}, {"a", long_text("a") + "!"}, {"d", long_text("D")},
                                 {"e", long_text("e")}}));
  // Values can be written through an iterator as well as through at.
  m.begin()->second = long_text("Z");
  EXPECT_EQ(m.at("0"), long_text("Z"));
  for (const char* k : {"d", "e", "a", "0"}) EXPECT_EQ(m.erase(k), 1u);
  EXPECT_TRUE(m.empty());
  // After every key is erased, reserve and emplace still work on the emptied map.
  m.reserve(3);
  EXPECT_TRUE(m.emplace("k", long_text("k")));
  EXPECT_EQ(entries(m), (Entries{{"k", long_text("k")}}));
}

TEST(PackedSortedMap, CopiesAndMovesHoldTheirOwnEntries) {
  Map a(Entries{{"p", long_text("p")}, {"q", long_text("q")}});
  Map copy = a;
  EXPECT_EQ(copy, a);
  // Changing the copy leaves a as it was, so the copy holds its own entries.
  copy.at("p") = long_text("changed");
  EXPECT_NE(copy, a);
  EXPECT_EQ(a.at("p"), long_text("p"));

  Map moved = std::move(copy);
  EXPECT_EQ(moved.at("p"), long_text("changed"));
  a = moved;
  EXPECT_EQ(a, moved);
  a = Map();
  EXPECT_TRUE(a.empty());
  moved.clear();
  EXPECT_TRUE(moved.empty());
  // A map with one more entry is unequal even though the shared entry matches.
  EXPECT_NE(Map(Entries{{"p", "1"}}), Map(Entries{{"p", "1"}, {"q", "2"}}));
}

}  // namespace
}  // namespace kestavo
