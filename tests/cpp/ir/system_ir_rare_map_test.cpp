/*
 * Tests RareMap over string keys and values, a map wrapper that is one pointer in size and reads
 * as an empty map until something is stored. The tests check that every insertion route works from
 * an empty start and keeps key order, and that entries keep their addresses. They also check that
 * copies, moves, swaps and assignment from the nested Map type act as values, and that erasing or
 * clearing makes it equal to a default map again. The last test applies the same size and equality
 * rules to the maps held in BlockIr and SystemIr.
 */
#include "ir/system_ir_rare_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ir/system_ir.hpp"

namespace kestavo {
namespace {

using Map = RareMap<std::string>;

// Copies the entries in iteration order, so one comparison checks both the contents and the key
// order.
std::vector<std::pair<std::string, std::string>> entries(const Map& m) {
  return {m.begin(), m.end()};
}

TEST(RareMap, AnEmptyMapIsOnePointerAndReadsAsAnEmptyMap) {
  // The size check runs at compile time, so adding a field to the wrapper breaks the build here.
  static_assert(sizeof(Map) == sizeof(void*));
  Map m;
  const Map& c = m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.size(), 0U);
  EXPECT_EQ(m.begin(), m.end());
  EXPECT_EQ(c.begin(), c.end());
  EXPECT_EQ(m.find("a"), m.end());
  EXPECT_EQ(c.find("a"), c.end());
  // A found position compared with the other constness's end.
  EXPECT_EQ(Map::const_iterator(m.find("a")), c.end());
  EXPECT_EQ(c.find("a"), Map::const_iterator(m.end()));
  EXPECT_EQ(m.count("a"), 0U);
  EXPECT_FALSE(m.contains("a"));
  EXPECT_EQ(m.erase("a"), 0U);
  const Map::Map& as_map = m;
  EXPECT_TRUE(as_map.empty());
  EXPECT_EQ(m, Map());
  EXPECT_EQ(m, Map::Map());
}

// Every way to insert first, and out of key order after: the map's order.
TEST(RareMap, EveryFirstInsertMakesTheMapAndLaterOnesKeepKeyOrder) {
  using Insert = void (*)(Map&, std::string, std::string);
  // Each entry inserts through one route; the loop gives each a fresh map, so its first call is
  // the one that must create storage.
  const std::vector<std::pair<const char*, Insert>> firsts = {
      {"emplace", [](Map& m, std::string k, std::string v) { m.emplace(std::move(k), std::move(v)); }},
      {"try_emplace", [](Map& m, std::string k, std::string v) { m.try_emplace(std::move(k), std::move(v)); }},
      {"insert_or_assign", [](Map& m, std::string k, std::string v) { m.insert_or_assign(std::move(k), std::move(v)); }},
      {"insert_or_assign hint",
       [](Map& m, std::string k, std::string v) { m.insert_or_assign(m.end(), std::move(k), std::move(v)); }},
      {"emplace_hint", [](Map& m, std::string k, std::string v) { m.emplace_hint(m.end(), std::move(k), std::move(v)); }},
      {"insert", [](Map& m, std::string k, std::string v) { m.insert({std::move(k), std::move(v)}); }},
      {"operator[]", [](Map& m, std::string k, std::string v) { m[std::move(k)] = std::move(v); }},
      {"node", [](Map& m, std::string k, std::string v) {
         // The node comes from a separate nested map, so node insertion is also tested as the
         // first insert.
         Map::Map staging;
         staging.emplace(std::move(k), std::move(v));
         m.insert(staging.extract(staging.begin()));
       }}};
  for (const auto& [what, first] : firsts) {
    SCOPED_TRACE(what);
    Map m;
    first(m, "m", "1");
    EXPECT_EQ(entries(m), (std::vector<std::pair<std::string, std::string>>{{"m", "1"}}));
    // The final "m" repeats a key: routes that assign overwrite "1" and the others keep it, so
    // only the size and the keys are checked.
    for (const char* key : {"z", "b", "mm", "a", "m"}) first(m, key, std::string("v") + key);
    EXPECT_EQ(m.size(), 5U);
    EXPECT_EQ(m.begin()->first, "a");
    EXPECT_EQ(m.at("z"), "vz");
    EXPECT_TRUE(m.contains("mm"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : m) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "m", "mm", "z"}));
  }
}

TEST(RareMap, ManyEntriesOutOfKeyOrderStayAddressable) {
  Map m;
  std::vector<const std::string*> held;
  for (int i = 0; i < 2000; ++i) {
    // 7919 is odd and not a multiple of 5, so it shares no factor with 2000 and each key from 0 to
    // 1999 comes up exactly once, out of order; i=1 gives 1919.
    const int k = (i * 7919) % 2000;
    held.push_back(&m.emplace("k" + std::to_string(k), std::to_string(k)).first->second);
  }
  ASSERT_EQ(m.size(), 2000U);
  // Entries never move: what an insert returned is still the entry.
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(*held[i], std::to_string((i * 7919) % 2000));
  std::string previous;
  for (const auto& [k, v] : m) {
    // Keys compare as strings, so "k10" comes before "k2"; a strictly rising sequence also shows
    // that no key repeats.
    EXPECT_LT(previous, k);
    previous = k;
  }
}

TEST(RareMap, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  Map m{{"b", "2"}, {"a", "1"}};
  Map copy(m);
  copy.insert_or_assign("a", "changed");
  EXPECT_EQ(m.at("a"), "1");
  EXPECT_EQ(copy.at("a"), "changed");
  Map assigned;
  assigned = m;
  EXPECT_EQ(assigned, m);
  Map moved(std::move(assigned));
  EXPECT_TRUE(assigned.empty());  // NOLINT(bugprone-use-after-move): a moved map is empty
  EXPECT_EQ(moved, m);
  Map target{{"x", "9"}};
  target = std::move(moved);
  EXPECT_EQ(target, m);
  // From a plain map, and back to empty.
  Map::Map plain{{"p", "q"}};
  // Assigning a nested Map replaces the previous contents, so only "p" remains.
  target = plain;
  EXPECT_EQ(entries(target), (std::vector<std::pair<std::string, std::string>>{{"p", "q"}}));
  target = Map::Map();
  EXPECT_TRUE(target.empty());
  const Map empty_copy(target);
  EXPECT_EQ(empty_copy, Map());
  Map a{{"1", "x"}};
  Map b;
  a.swap(b);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.at("1"), "x");
}

TEST(RareMap, ErasingAndClearingEmptyTheMap) {
  Map m{{"a", "1"}, {"b", "2"}, {"c", "3"}};
  EXPECT_EQ(m.erase("b"), 1U);
  // Erasing by position returns the next entry; "b" is already gone, so that is "c".
  auto next = m.erase(m.find("a"));
  EXPECT_EQ(next->first, "c");
  auto node = m.extract(m.find("c"));
  EXPECT_EQ(node.mapped(), "3");
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m, Map());
  m.emplace("d", "4");
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.begin(), m.end());
  // A made map takes a node without allocating; it still reads as empty.
  m.make();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m, Map());
  // The node extracted earlier still holds "c" and "3"; the insert succeeds because the cleared
  // map lacks that key.
  EXPECT_TRUE(m.insert(std::move(node)).inserted);
  EXPECT_EQ(m.at("c"), "3");
}

// A block's and a system's empty maps are one pointer each; equal blocks
// compare equal whether a map was ever made or not.
TEST(RareMap, BlocksAndSystemsHoldTheirEmptyMapsAsPointers) {
  static_assert(sizeof(PortDeclMap) == sizeof(void*));
  static_assert(sizeof(ExprNodeMap) == sizeof(void*));
  BlockIr made;
  // Both maps end up made but empty, and equality with a default block must not see the
  // difference.
  made.discrete_states.make();
  made.effects.emplace("e", ExprNode());
  made.effects.erase("e");
  EXPECT_EQ(made, BlockIr());
  SystemIr system;
  system.subsystems.make();
  EXPECT_EQ(system, SystemIr());
  // The JSON must match too, so it cannot reveal whether subsystems was made.
  EXPECT_EQ(system.write_json().value(), SystemIr().write_json().value());
}

}  // namespace
}  // namespace kestavo
