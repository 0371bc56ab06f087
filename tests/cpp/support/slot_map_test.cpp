/*
 * Checks SlotMap keys of (index, version): the nth insert gets index n and version 1, lookups miss
 * on index 0, indices not yet issued, the null key and other versions, iteration runs in index
 * order, and a capacity parameter makes extra inserts throw bad_alloc without changing the map.
 * SecondaryMap holds one value per index under an existing key, replaces it on any later insert at
 * that index, visits in index order and compares by contents.
 */
#include "support/slot_map.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "model/ids.hpp"

namespace kestavo {
namespace {

TEST(SlotMap, NthInsertGetsIndexNVersionOne) {
  SlotMap<BlockId, std::string> map;
  EXPECT_TRUE(map.empty());
  // next_key shows the key the next insert will return without inserting.
  EXPECT_EQ(map.next_key(), (BlockId{1, 1}));
  EXPECT_EQ(map.insert("a"), (BlockId{1, 1}));
  EXPECT_EQ(map.insert("b"), (BlockId{2, 1}));
  EXPECT_EQ(map.insert("c"), (BlockId{3, 1}));
  EXPECT_EQ(map.next_key(), (BlockId{4, 1}));
  EXPECT_EQ(map.size(), 3u);
  ASSERT_NE(map.get(BlockId{2, 1}), nullptr);
  EXPECT_EQ(*map.get(BlockId{2, 1}), "b");
  *map.get(BlockId{2, 1}) = "B";
  EXPECT_EQ(*map.get(BlockId{2, 1}), "B");
}

TEST(SlotMap, MissesIndexZeroUnissuedNullAndOtherVersions) {
  SlotMap<PortId, int> map;
  map.insert(10);
  map.insert(20);
  // Index 0 is never issued, 3 is not issued yet, and versions 3, 2 and 0 do not match the version
  // 1 given to indices 1 and 2.
  for (PortId key : {PortId{0, 1}, PortId{3, 1}, PortId::null(), PortId{1, 3}, PortId{2, 2}, PortId{2, 0}}) {
    EXPECT_EQ(map.get(key), nullptr) << key.debug();
    EXPECT_FALSE(map.contains(key)) << key.debug();
  }
  EXPECT_TRUE(map.contains(PortId{1, 1}));
}

TEST(SlotMap, IteratesInIndexOrder) {
  SlotMap<SystemId, char> map;
  for (char c : std::string("xyz")) map.insert(c);
  std::vector<std::pair<SystemId, char>> seen;
  for (auto [key, value] : map) seen.emplace_back(key, value);
  EXPECT_EQ(seen, (std::vector<std::pair<SystemId, char>>{{{1, 1}, 'x'}, {{2, 1}, 'y'}, {{3, 1}, 'z'}}));
}

// With capacity 2, both asking for a third key and inserting one throw, and the two stored entries
// stay reachable.
TEST(SlotMap, FullMapTakesTheOutOfMemoryPathAndStaysUnchanged) {
  SlotMap<PortId, int, 2> map;
  map.insert(1);
  map.insert(2);
  EXPECT_THROW(map.next_key(), std::bad_alloc);
  EXPECT_THROW(map.insert(3), std::bad_alloc);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.get(PortId{3, 1}), nullptr);
  EXPECT_EQ(*map.get(PortId{2, 1}), 2);
}

TEST(SlotMap, DefaultCapacityIsTwoToThe32MinusTwo) {
  // Index 0 and the all-ones null index are never handed out.
  using Full = SlotMap<PortId, int>;
  static_assert(std::is_same_v<Full, SlotMap<PortId, int, 0xFFFFFFFEu>>);
  SUCCEED();
}

TEST(SecondaryMap, VersionMismatchMisses) {
  SecondaryMap<PortId, PortId> map;
  map.insert(PortId{5, 1}, PortId{2, 1});
  EXPECT_EQ(map.size(), 1u);
  ASSERT_NE(map.get(PortId{5, 1}), nullptr);
  EXPECT_EQ(*map.get(PortId{5, 1}), (PortId{2, 1}));
  EXPECT_EQ(map.get(PortId{5, 3}), nullptr);
  EXPECT_EQ(map.get(PortId{4, 1}), nullptr);
  EXPECT_EQ(map.get(PortId{6, 1}), nullptr);
  EXPECT_EQ(map.get(PortId::null()), nullptr);
  EXPECT_FALSE(map.contains(PortId{5, 3}));
}

// A new version at the same index replaces the old one, so the count stays 1 and the old key
// misses; inserting the null key throws and leaves the count at 1.
TEST(SecondaryMap, InsertReplacesTheSlotAndKeepsTheCount) {
  SecondaryMap<PortId, int> map;
  map.insert(PortId{3, 1}, 7);
  map.insert(PortId{3, 1}, 8);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(*map.get(PortId{3, 1}), 8);
  map.insert(PortId{3, 5}, 9);  // another generation of the slot
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.get(PortId{3, 1}), nullptr);
  EXPECT_EQ(*map.get(PortId{3, 5}), 9);
  EXPECT_THROW(map.insert(PortId::null(), 1), std::bad_alloc);
  EXPECT_EQ(map.size(), 1u);
}

// Inserted as 9, 2, 4 but visited as 2, 4, 9; equality needs the same keys and the same values, so
// changing 90 to 91 breaks it.
TEST(SecondaryMap, ForEachInIndexOrderAndEquality) {
  SecondaryMap<BlockId, int> a, b;
  a.insert(BlockId{9, 1}, 90);
  a.insert(BlockId{2, 1}, 20);
  a.insert(BlockId{4, 1}, 40);
  std::vector<std::pair<BlockId, int>> seen;
  a.for_each([&](BlockId k, int v) { seen.emplace_back(k, v); });
  EXPECT_EQ(seen, (std::vector<std::pair<BlockId, int>>{{{2, 1}, 20}, {{4, 1}, 40}, {{9, 1}, 90}}));
  b.insert(BlockId{4, 1}, 40);
  b.insert(BlockId{2, 1}, 20);
  EXPECT_FALSE(a == b);
  b.insert(BlockId{9, 1}, 90);
  EXPECT_TRUE(a == b);
  b.insert(BlockId{9, 1}, 91);
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace kestavo
