/*
 * Checks the small map container against std::map as the reference. It covers every insertion
 * order, every write operation, erasure down to empty, iteration both ways, copying and moving,
 * inserts that copy an entry of the same map, node transfer with room made ahead, and at() on a
 * missing key. Sizes are picked around kFlatMax, so each behaviour is exercised while the map is
 * still flat and after it has passed that limit. entries flattens either container into an ordered
 * vector of pairs, so the two can be compared whole.
 */
#include "ir/small_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ir/system_ir.hpp"

namespace kestavo {
namespace {

using Map = SmallMap<std::string>;
using Reference = std::map<std::string, std::string, std::less<>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Walks the map's own iterators, so equality with the std::map version also checks iteration
// order, not just contents.
Pairs entries(const Map& m) {
  Pairs out;
  for (const auto& [k, v] : m) out.emplace_back(k, v);
  return out;
}

Pairs entries(const Reference& m) { return {m.begin(), m.end()}; }

// Zero-padded, so text order is number order.
std::string key_of(int i) {
  std::string k = std::to_string(i);
  // Pads to six digits: 42 becomes 000042 and 1000 becomes 001000, so byte order of keys matches
  // numeric order for values up to 999999.
  return std::string(6 - k.size(), '0') + k;
}

// Returns 0..n-1 in the named order; any other name leaves them ascending. The random order uses a
// fixed seed, so a failure repeats on every run.
std::vector<int> order(std::string_view how, int n) {
  std::vector<int> keys(n);
  for (int i = 0; i < n; ++i) keys[i] = i;
  if (how == "descending") std::reverse(keys.begin(), keys.end());
  if (how == "random") std::shuffle(keys.begin(), keys.end(), std::mt19937(12345));
  // Alternates from both ends toward the middle: n = 5 gives 4, 0, 3, 1, 2, so consecutive inserts
  // land at opposite ends of the key range.
  if (how == "inside out") {
    std::vector<int> out;
    for (int lo = 0, hi = n - 1; lo <= hi; ++lo, --hi) {
      out.push_back(hi);
      if (lo != hi) out.push_back(lo);
    }
    keys = out;
  }
  return keys;
}

// Every insertion order, on both sides of the flat limit: the same entries
// in the same order as a std::map, each found by text and by view.
TEST(SmallMap, EveryInsertionOrderReadsAsTheOrderedMap) {
  const int limit = static_cast<int>(Map::kFlatMax);
  for (const char* how : {"ascending", "descending", "random", "inside out"}) {
    // Sizes straddle the flat limit: well below it, one under, exactly at it, the first size past
    // it, one more, well past it, and large.
    for (const int n : {1, 2, 3, limit - 1, limit, limit + 1, limit + 2, 4 * limit, 1000}) {
      SCOPED_TRACE(std::string(how) + " " + std::to_string(n));
      Map m;
      Reference want;
      for (const int i : order(how, n)) {
        // Each first emplace must report an insertion; the value is derived from the key so later
        // lookups can confirm they found the right entry.
        EXPECT_TRUE(m.emplace(key_of(i), "v" + std::to_string(i)).second);
        want.emplace(key_of(i), "v" + std::to_string(i));
      }
      EXPECT_EQ(m.size(), want.size());
      EXPECT_EQ(entries(m), entries(want));
      for (int i = 0; i < n; ++i) {
        const std::string key = key_of(i);
        // Lookup is tried with a string_view, a std::string and a C string, so all three key forms
        // must reach the same entry.
        ASSERT_NE(m.find(std::string_view(key)), m.end());
        EXPECT_EQ(m.find(key)->second, "v" + std::to_string(i));
        EXPECT_TRUE(m.contains(key.c_str()));
      }
      EXPECT_EQ(m.find("absent"), m.end());
      EXPECT_EQ(m.count(std::string_view("zzz")), 0U);
      // A repeated key changes nothing, whatever the way.
      EXPECT_FALSE(m.emplace(key_of(0), "again").second);
      EXPECT_FALSE(m.try_emplace(key_of(0), "again").second);
      EXPECT_FALSE(m.insert({key_of(0), "again"}).second);
      EXPECT_EQ(m.at(key_of(0)), "v0");
      EXPECT_EQ(entries(m), entries(want));
    }
  }
}

// Each way to write, applied the same to the map and a std::map, across the
// flat limit: equal entries after every step.
TEST(SmallMap, EveryWriteMatchesTheOrderedMap) {
  using Write = void (*)(Map&, Reference&, const std::string&, const std::string&);
  // Each entry applies one write to both containers and checks that their return values agree;
  // capture-less lambdas convert to the Write function pointer.
  const std::vector<std::pair<const char*, Write>> writes = {
      {"emplace",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.emplace(k, v).second, r.emplace(k, v).second);
       }},
      {"try_emplace",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.try_emplace(k, v).second, r.try_emplace(k, v).second);
       }},
      {"insert_or_assign",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.insert_or_assign(k, v).second, r.insert_or_assign(k, v).second);
       }},
      {"insert_or_assign hint",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.insert_or_assign(m.end(), k, v)->second, r.insert_or_assign(r.end(), k, v)->second);
       }},
      {"emplace_hint",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.emplace_hint(m.begin(), k, v)->second, r.emplace_hint(r.begin(), k, v)->second);
       }},
      {"operator[]",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         // operator[] default-constructs an absent value, so a new key holds just v, while an
         // existing key gets v appended after its old text.
         m[k] += v;
         r[k] += v;
       }},
      {"erase by key",
       [](Map& m, Reference& r, const std::string& k, const std::string&) { EXPECT_EQ(m.erase(k), r.erase(k)); }},
      {"erase by position",
       [](Map& m, Reference& r, const std::string& k, const std::string&) {
         const auto at = m.find(k);
         const auto ref = r.find(k);
         // Both must agree on whether the key exists before erasing; erase returns the following
         // entry, whose key is compared whenever one exists.
         ASSERT_EQ(at == m.end(), ref == r.end());
         if (ref == r.end()) return;
         const auto next = m.erase(at);
         const auto ref_next = r.erase(ref);
         ASSERT_EQ(next == m.end(), ref_next == r.end());
         if (ref_next != r.end()) {
           EXPECT_EQ(next->first, ref_next->first);
         }
       }},
      {"extract and insert",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         // The node comes from a one-entry staging map, which must be empty afterwards; on a
         // refused insert the node is handed back in the result, still holding the key and value.
         Map staging;
         staging.emplace(k, v);
         auto result = m.insert(staging.extract(staging.begin()));
         EXPECT_TRUE(staging.empty());
         EXPECT_EQ(result.inserted, r.emplace(k, v).second);
         EXPECT_EQ(result.position->first, k);
         if (!result.inserted) {
           EXPECT_EQ(result.node.key(), k);
           EXPECT_EQ(result.node.mapped(), v);
         }
       }},
  };
  const int limit = static_cast<int>(Map::kFlatMax);
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    Map m;
    Reference r;
    // A random order over 3 * limit keys makes the map cross the flat limit partway through, so
    // each write runs against both forms.
    for (const int i : order("random", 3 * limit)) {
      m.emplace(key_of(2 * i), "x");
      r.emplace(key_of(2 * i), "x");
      // On a present key and on an absent one, with the map small or not.
      write(m, r, key_of(2 * i), "a" + std::to_string(i));
      // Odd keys are never seeded and each i appears once, so this call always meets an absent
      // key, while the even key was emplaced just before.
      write(m, r, key_of(2 * i + 1), "b" + std::to_string(i));
      // Comparing after every step pins any divergence to the write and size where it first
      // appears.
      ASSERT_EQ(entries(m), entries(r));
    }
  }
}

TEST(SmallMap, ErasingEveryEntryInAnyOrderLeavesAnEmptyMap) {
  for (const int n : {1, 5, static_cast<int>(Map::kFlatMax), 40}) {
    for (const char* how : {"ascending", "descending", "random"}) {
      SCOPED_TRACE(std::string(how) + " " + std::to_string(n));
      Map m;
      Reference r;
      for (int i = 0; i < n; ++i) {
        m.emplace(key_of(i), "v");
        r.emplace(key_of(i), "v");
      }
      for (const int i : order(how, n)) {
        // Each erase must remove exactly one entry, and after each one the remaining entries must
        // match the reference in order.
        EXPECT_EQ(m.erase(key_of(i)), 1U);
        r.erase(key_of(i));
        ASSERT_EQ(entries(m), entries(r));
      }
      EXPECT_TRUE(m.empty());
      EXPECT_EQ(m.begin(), m.end());
      // An emptied map must equal a new one, and it must accept inserts again.
      EXPECT_EQ(m, Map());
      m.emplace("again", "v");
      EXPECT_EQ(entries(m), (Pairs{{"again", "v"}}));
    }
  }
}

// Walking forwards and backwards, with either constness, on both sides of
// the flat limit.
TEST(SmallMap, IteratorsWalkBothWaysAndCompareAcrossConstness) {
  for (const int n : {0, 3, static_cast<int>(Map::kFlatMax) + 3}) {
    SCOPED_TRACE(n);
    Map m;
    // Inserted in descending order, so the map has to sort them; n = 0 checks that begin equals
    // end across constness.
    for (const int i : order("descending", n)) m.emplace(key_of(i), std::to_string(i));
    const Map& c = m;
    // An iterator converts to a const_iterator and compares equal to the one obtained through the
    // const view of the same map.
    EXPECT_EQ(Map::const_iterator(m.begin()), c.begin());
    EXPECT_EQ(c.end(), Map::const_iterator(m.end()));
    EXPECT_EQ(m.begin() == c.end(), n == 0);
    std::vector<std::string> back;
    // Decrementing from end visits the entries in reverse; reversing that list must give the
    // forward walk made with postfix ++.
    for (auto it = c.end(); it != c.begin();) back.push_back((--it)->first);
    std::vector<std::string> forth;
    for (auto it = m.begin(); it != m.end(); it++) forth.push_back(it->first);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, forth);
    // Non-const iteration yields writable values, and the change must be visible through the const
    // reference.
    for (auto& [k, v] : m) v += "!";
    for (const auto& [k, v] : c) EXPECT_EQ(v.back(), '!');
  }
}

TEST(SmallMap, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  for (const int n : {0, 2, static_cast<int>(Map::kFlatMax) + 1}) {
    SCOPED_TRACE(n);
    Map m;
    for (int i = 0; i < n; ++i) m.emplace(key_of(i), std::to_string(i));
    const Pairs was = entries(m);

    // The copy is deep: adding to it changes neither m's size nor its entries.
    Map copy = m;
    EXPECT_EQ(copy, m);
    copy.insert_or_assign("new", "x");
    EXPECT_NE(copy, m);
    EXPECT_EQ(entries(m), was);

    Map assigned;
    assigned.emplace("gone", "y");
    assigned = m;
    EXPECT_EQ(entries(assigned), was);
    assigned = assigned;  // NOLINT: self-assignment keeps the entries
    EXPECT_EQ(entries(assigned), was);

    Map moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from map is empty
    EXPECT_EQ(moved.size(), was.size() + 1);
    moved = std::move(assigned);
    EXPECT_TRUE(assigned.empty());  // NOLINT: a moved-from map is empty
    EXPECT_EQ(entries(moved), was);

    Map other;
    other.emplace("other", "z");
    // swap exchanges contents in both directions, including the moved-into map.
    other.swap(moved);
    EXPECT_EQ(entries(other), was);
    EXPECT_EQ(entries(moved), (Pairs{{"other", "z"}}));
  }
}

// An entry made from an entry of the same map, at the moment the map moves
// its entries to grow or to become a tree.
TEST(SmallMap, AnInsertMayCopyAnEntryOfTheSameMap) {
  // With n = kFlatMax, the first emplace below brings the map to kFlatMax + 1 entries, one past
  // the flat limit; n = 1 covers a small map.
  for (const int n : {1, static_cast<int>(Map::kFlatMax)}) {
    SCOPED_TRACE(n);
    Map m;
    for (int i = 0; i < n; ++i) m.emplace(key_of(i), std::string(40, static_cast<char>('a' + i % 26)));
    // m.at returns a reference into m itself, yet ~end must end up with key_of(0)'s forty 'a's
    // after the insert has finished.
    m.emplace("~end", m.at(key_of(0)));
    // " start" sorts before every digit key, so it lands at the front; its value comes from the
    // last key's entry.
    m.insert_or_assign(" start", m.at(key_of(n - 1)));
    EXPECT_EQ(m.at("~end"), std::string(40, 'a'));
    EXPECT_EQ(m.at(" start"), m.at(key_of(n - 1)));
    EXPECT_EQ(m.size(), static_cast<std::size_t>(n + 2));
  }
}

TEST(SmallMap, RoomMadeAheadTakesNodesWithoutMovingTheEntries) {
  Map m;
  m.emplace("b", "2");
  // After reserve_more(2), the following node insert must leave b's value at the same address,
  // checked through kept.
  m.reserve_more(2);
  const std::string* kept = &m.begin()->second;
  // Initializer-list construction sorts its entries, as the next line confirms.
  Map staging{{"c", "3"}, {"a", "1"}};
  EXPECT_EQ(entries(staging), (Pairs{{"a", "1"}, {"c", "3"}}));
  EXPECT_TRUE(m.insert(staging.extract(staging.find("c"))).inserted);
  EXPECT_EQ(&m.begin()->second, kept);
  EXPECT_TRUE(m.insert(staging.extract(staging.begin())).inserted);
  EXPECT_EQ(entries(m), (Pairs{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // A node of no entry inserts nothing.
  EXPECT_FALSE(m.insert(Map::node_type()).inserted);
  // Room made in an empty map still reads as empty.
  Map made;
  made.make();
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(made, Map());
  EXPECT_EQ(made.begin(), made.end());
}

TEST(SmallMap, AMissingKeyIsRefusedByAt) {
  Map m{{"a", "1"}};
  const Map& c = m;
  // at throws std::out_of_range through both the non-const and the const overload.
  EXPECT_THROW((void)m.at("b"), std::out_of_range);
  EXPECT_THROW((void)c.at("b"), std::out_of_range);
  EXPECT_EQ(c.at("a"), "1");
}

}  // namespace
}  // namespace kestavo
