#include "support/sorted_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

using Map = SortedMap<int, std::string>;
using Entries = std::vector<std::pair<int, std::string>>;

Entries entries(const Map& m) { return Entries(m.begin(), m.end()); }

TEST(SortedMap, BuiltFromEntriesInAnyOrderKeepsTheLaterOfEqualKeys) {
  const Map m(Entries{{5, "e"}, {2, "b"}, {5, "E"}, {1, "a"}, {2, "B"}, {9, "i"}});
  EXPECT_EQ(entries(m), (Entries{{1, "a"}, {2, "B"}, {5, "E"}, {9, "i"}}));
  EXPECT_EQ(m.find(5)->second, "E");
  EXPECT_EQ(m.find(3), m.end());
  EXPECT_EQ(m.at(9), "i");
}

TEST(SortedMap, ChangesKeepTheOrder) {
  Map m;
  m.insert_or_assign(4, "d");
  m.insert_or_assign(7, "g");  // appended
  m.insert_or_assign(1, "a");  // placed
  m.insert_or_assign(4, "D");  // replaced
  EXPECT_TRUE(m.emplace(5, "e"));
  EXPECT_FALSE(m.emplace(5, "x"));
  m[0] = "z";
  EXPECT_EQ(m.erase(7), 1u);
  EXPECT_EQ(m.erase(8), 0u);
  EXPECT_EQ(entries(m), (Entries{{0, "z"}, {1, "a"}, {4, "D"}, {5, "e"}}));
}

}  // namespace
}  // namespace kestavo
