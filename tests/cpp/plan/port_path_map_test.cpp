/*
 * Tests PortPathMap, a map from path texts to PortIds that iterates in key order. A Builder
 * accepts entries in any order and keeps the later of equal keys once finish is called on the
 * moved builder, while emplace keeps the entry already held. Lookups need the exact text. Equality
 * compares texts and ports, not where the texts are stored.
 */
#include "plan/port_path_map.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

using Pairs = std::vector<std::pair<std::string, PortId>>;

// Copies the map's iteration into pairs, so that order and content are checked by one comparison.
Pairs pairs_of(const PortPathMap& m) {
  Pairs out;
  for (const auto& [path, port] : m) out.emplace_back(path, port);
  return out;
}

TEST(PortPathMap, EntriesInAnyOrderKeepTheLaterOfEqualKeys) {
  PortPathMap::Builder b;
  b.add("Root::u", PortId{2, 3});
  b.add("Root.a::y", PortId{1, 1});
  b.add("", PortId{9, 1});
  b.add("Root::u", PortId{4, 5});
  const PortPathMap m = std::move(b).finish();
  // The empty key sorts first, and Root::u keeps {4, 5}, the later of its two ports.
  EXPECT_EQ(pairs_of(m), (Pairs{{"", PortId{9, 1}}, {"Root.a::y", PortId{1, 1}}, {"Root::u", PortId{4, 5}}}));
  EXPECT_EQ(m, (PortPathMap{{"Root.a::y", PortId{1, 1}}, {"Root::u", PortId{4, 5}}, {"", PortId{9, 1}}}));
  EXPECT_EQ(m.size(), 3u);
  EXPECT_FALSE(m.empty());
  EXPECT_TRUE(PortPathMap{}.empty());
}

TEST(PortPathMap, LookupsByText) {
  const PortPathMap m{{"Root.b::x", PortId{7, 1}}, {"Root.a::y", PortId{3, 3}}};
  ASSERT_NE(m.find("Root.b::x"), nullptr);
  EXPECT_EQ(*m.find("Root.b::x"), (PortId{7, 1}));
  // A prefix and a longer text both miss: find matches whole keys only.
  EXPECT_EQ(m.find("Root.b::"), nullptr);
  EXPECT_EQ(m.find("Root.b::xx"), nullptr);
  EXPECT_TRUE(m.contains("Root.a::y"));
  // The empty text is a valid key but is not held here.
  EXPECT_FALSE(m.contains(""));
  EXPECT_EQ(m.at("Root.a::y"), (PortId{3, 3}));
  // at throws std::out_of_range for a path the map does not hold.
  EXPECT_THROW((void)m.at("Root.c::z"), std::out_of_range);
}

TEST(PortPathMap, EmplaceAddsInOrderUnlessHeld) {
  PortPathMap m{{"b", PortId{2, 1}}};
  EXPECT_TRUE(m.emplace("c", PortId{3, 1}));
  EXPECT_TRUE(m.emplace("a", PortId{1, 1}));
  // The held b keeps {2, 1}; the refused emplace changes nothing, while the new keys a and c are
  // placed in key order.
  EXPECT_FALSE(m.emplace("b", PortId{9, 9}));
  EXPECT_EQ(pairs_of(m), (Pairs{{"a", PortId{1, 1}}, {"b", PortId{2, 1}}, {"c", PortId{3, 1}}}));
}

TEST(PortPathMap, EqualityComparesTextsAndPorts) {
  // Built in other orders, so their texts lie in other places.
  PortPathMap m{{"b", PortId{2, 1}}};
  m.emplace("a", PortId{1, 1});
  EXPECT_EQ(m, (PortPathMap{{"a", PortId{1, 1}}, {"b", PortId{2, 1}}}));
  EXPECT_NE(m, (PortPathMap{{"a", PortId{1, 1}}, {"b", PortId{2, 3}}}));
  EXPECT_NE(m, (PortPathMap{{"a", PortId{1, 1}}, {"c", PortId{2, 1}}}));
  // A map missing one entry is unequal even though every entry it has matches.
  EXPECT_NE(m, (PortPathMap{{"a", PortId{1, 1}}}));
}

}  // namespace
}  // namespace kestavo
