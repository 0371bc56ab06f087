#include "support/sorted_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

// Values long enough to live outside the string, so a copy or move that
// goes wrong shows under the sanitizers.
using Map = SortedMap<std::string, std::string>;
using Reference = std::map<std::string, std::string, std::less<>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr int kLimit = static_cast<int>(Map::kFlatMax);

Pairs entries(const Map& m) { return Pairs(m.begin(), m.end()); }
Pairs entries(const Reference& m) { return Pairs(m.begin(), m.end()); }

std::string long_text(const std::string& s) { return s + " held apart from its record"; }

// Zero-padded, so text order is number order.
std::string key_of(int i) {
  std::string k = std::to_string(i);
  return std::string(6 - k.size(), '0') + k;
}

std::vector<int> order(std::string_view how, int n) {
  std::vector<int> keys(n);
  for (int i = 0; i < n; ++i) keys[i] = i;
  if (how == "descending") std::reverse(keys.begin(), keys.end());
  if (how == "random") std::shuffle(keys.begin(), keys.end(), std::mt19937(12345));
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

TEST(SortedMap, AnEmptyMapIsOnePointerAndReadsAsEmpty) {
  static_assert(sizeof(Map) == sizeof(void*));
  static_assert(sizeof(SortedMap<int, int>) == sizeof(void*));
  Map fresh;
  Map room;
  room.reserve(4);  // room made ahead, no entry
  Map emptied{{"a", "1"}};
  emptied.erase("a");
  Map nodes;
  nodes.keep_nodes();
  for (Map* m : {&fresh, &room, &emptied, &nodes}) {
    const Map& c = *m;
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.size(), 0U);
    EXPECT_EQ(c.begin(), c.end());
    EXPECT_EQ(m->begin(), m->end());
    EXPECT_EQ(c.rbegin(), c.rend());
    EXPECT_EQ(c.find("a"), c.end());
    EXPECT_EQ(Map::const_iterator(m->find("a")), c.end());
    EXPECT_FALSE(c.contains("a"));
    EXPECT_EQ(c.count("a"), 0U);
    EXPECT_EQ(m->erase("a"), 0U);
    EXPECT_EQ(c, Map());
    EXPECT_EQ(c, Map(Pairs{}));
  }
  EXPECT_FALSE(emptied.keeps_nodes());
  EXPECT_TRUE(nodes.keeps_nodes());
}

// Every insertion order, on both sides of the flat limit: the same entries
// in the same order as a std::map, each found by text, by view and by
// literal. Keys that keep coming after the others leave the map flat at any
// size; any other order past the limit turns it into nodes.
TEST(SortedMap, EveryInsertionOrderReadsAsTheOrderedMap) {
  for (const char* how : {"ascending", "descending", "random", "inside out"}) {
    for (const int n : {1, 2, 3, kLimit - 1, kLimit, kLimit + 1, kLimit + 2, 4 * kLimit, 1000}) {
      SCOPED_TRACE(std::string(how) + " " + std::to_string(n));
      Map m;
      Reference want;
      for (const int i : order(how, n)) {
        EXPECT_TRUE(m.emplace(key_of(i), long_text(std::to_string(i))).second);
        want.emplace(key_of(i), long_text(std::to_string(i)));
      }
      EXPECT_EQ(m.size(), want.size());
      EXPECT_EQ(entries(m), entries(want));
      EXPECT_EQ(m.keeps_nodes(), std::string_view(how) != "ascending" && n > kLimit);
      for (int i = 0; i < n; ++i) {
        const std::string key = key_of(i);
        ASSERT_NE(m.find(std::string_view(key)), m.end());
        EXPECT_EQ(m.find(key)->second, long_text(std::to_string(i)));
        EXPECT_TRUE(m.contains(key.c_str()));
      }
      EXPECT_EQ(m.find("absent"), m.end());
      EXPECT_EQ(m.count(std::string_view("zzz")), 0U);
      // A repeated key changes nothing, whatever the way.
      EXPECT_FALSE(m.emplace(key_of(0), "again").second);
      EXPECT_FALSE(m.try_emplace(key_of(0), "again").second);
      EXPECT_FALSE(m.insert({key_of(0), "again"}).second);
      EXPECT_FALSE(m.insert(Map::make_node(key_of(0), "again")).inserted);
      EXPECT_EQ(m.at(key_of(0)), long_text("0"));
      EXPECT_EQ(entries(m), entries(want));
    }
  }
}

// Each way to write, applied the same to the map and a std::map, across the
// flat limit and in both forms: equal entries after every step.
TEST(SortedMap, EveryWriteMatchesTheOrderedMap) {
  using Write = void (*)(Map&, Reference&, const std::string&, const std::string&);
  const std::vector<std::pair<const char*, Write>> writes = {
      {"emplace",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.emplace(k, v).second, r.emplace(k, v).second);
       }},
      {"try_emplace by view",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.try_emplace(std::string_view(k), v).second, r.try_emplace(k, v).second);
       }},
      {"insert_or_assign",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.insert_or_assign(k, v).second, r.insert_or_assign(k, v).second);
       }},
      {"insert",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         EXPECT_EQ(m.insert(Map::value_type(k, v)).second, r.insert({k, v}).second);
       }},
      {"operator[]",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         m[k] += v;
         r[k] += v;
       }},
      {"at",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         if (r.contains(k)) {
           m.at(k) = v;
           r.at(k) = v;
         }
       }},
      {"erase by key",
       [](Map& m, Reference& r, const std::string& k, const std::string&) { EXPECT_EQ(m.erase(k), r.erase(k)); }},
      {"erase by position",
       [](Map& m, Reference& r, const std::string& k, const std::string&) {
         const auto at = m.find(k);
         const auto ref = r.find(k);
         ASSERT_EQ(at == m.end(), ref == r.end());
         if (ref == r.end()) return;
         const auto next = m.erase(at);
         const auto ref_next = r.erase(ref);
         ASSERT_EQ(next == m.end(), ref_next == r.end());
         if (ref_next != r.end()) {
           EXPECT_EQ(next->first, ref_next->first);
         }
       }},
      {"node",
       [](Map& m, Reference& r, const std::string& k, const std::string& v) {
         auto result = m.insert(Map::make_node(k, v));
         EXPECT_EQ(result.inserted, r.emplace(k, v).second);
         EXPECT_EQ(result.position->first, k);
         EXPECT_EQ(result.node.empty(), result.inserted);
         if (!result.inserted) {
           EXPECT_EQ(result.node.key(), k);
           EXPECT_EQ(result.node.mapped(), v);
         }
       }},
  };
  for (const bool nodes : {false, true}) {
    for (const auto& [what, write] : writes) {
      SCOPED_TRACE(std::string(what) + (nodes ? " into nodes" : ""));
      Map m;
      Reference r;
      if (nodes) m.keep_nodes();
      for (const int i : order("random", 3 * kLimit)) {
        m.emplace(key_of(2 * i), "x");
        r.emplace(key_of(2 * i), "x");
        // On a present key and on an absent one, with the map small or not.
        write(m, r, key_of(2 * i), long_text("a" + std::to_string(i)));
        write(m, r, key_of(2 * i + 1), long_text("b" + std::to_string(i)));
        ASSERT_EQ(entries(m), entries(r));
      }
    }
  }
}

// Built from a batch, a map is flat at any size and sorted once; of equal
// keys the later one is kept.
TEST(SortedMap, BuiltFromABatchKeepsTheLaterOfEqualKeys) {
  struct Case {
    const char* what;
    Pairs given;
    Pairs want;
  };
  Pairs many;
  Pairs many_sorted;
  for (const int i : order("random", 1000)) many.emplace_back(key_of(i), long_text("first"));
  for (const int i : order("random", 1000)) many.emplace_back(key_of(i), long_text(std::to_string(i)));
  for (int i = 0; i < 1000; ++i) many_sorted.emplace_back(key_of(i), long_text(std::to_string(i)));
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"in order", {{"a", long_text("a")}, {"b", long_text("b")}}, {{"a", long_text("a")}, {"b", long_text("b")}}},
      {"out of order, repeated",
       {{"e", long_text("e")},
        {"b", long_text("b")},
        {"e", long_text("E")},
        {"a", long_text("a")},
        {"b", long_text("B")},
        {"i", long_text("i")}},
       {{"a", long_text("a")}, {"b", long_text("B")}, {"e", long_text("E")}, {"i", long_text("i")}}},
      {"one key thrice", {{"k", "1"}, {"k", "2"}, {"k", "3"}}, {{"k", "3"}}},
      {"many, each twice", many, many_sorted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Map m(c.given);
    EXPECT_EQ(entries(m), c.want);
    EXPECT_FALSE(m.keeps_nodes());
  }
  // The same from a braced list.
  EXPECT_EQ((Map{{"y", "2"}, {"x", "1"}, {"y", "3"}}), Map(Pairs{{"x", "1"}, {"y", "3"}}));
  EXPECT_EQ((Map{{"x", "1"}}), Map(Pairs{{"x", "1"}}));
}

// Keys that are not text: compared with `<`, looked up by any value that
// converts to the key type.
TEST(SortedMap, KeysOtherThanTextCompareAsTheirType) {
  using IntMap = SortedMap<int, std::string>;
  using Entries = std::vector<std::pair<int, std::string>>;
  const IntMap built(Entries{{5, "e"}, {2, "b"}, {5, "E"}, {1, "a"}, {2, "B"}, {9, "i"}});
  EXPECT_EQ(Entries(built.begin(), built.end()), (Entries{{1, "a"}, {2, "B"}, {5, "E"}, {9, "i"}}));
  EXPECT_EQ(built.find(5)->second, "E");
  EXPECT_EQ(built.find(3), built.end());
  EXPECT_EQ(built.at(9), "i");

  IntMap m;
  m.insert_or_assign(4, "d");
  m.insert_or_assign(7, "g");  // appended
  m.insert_or_assign(1, "a");  // placed
  m.insert_or_assign(4, "D");  // replaced
  EXPECT_TRUE(m.emplace(5, "e").second);
  EXPECT_FALSE(m.emplace(5, "x").second);
  m[0] = "z";
  EXPECT_EQ(m.erase(7), 1U);
  EXPECT_EQ(m.erase(8), 0U);
  EXPECT_EQ(Entries(m.begin(), m.end()), (Entries{{0, "z"}, {1, "a"}, {4, "D"}, {5, "e"}}));

  SortedMap<unsigned, int> by_unsigned{{3U, 1}, {1U, 2}};
  EXPECT_EQ(by_unsigned.at(1), 2);  // an int looks up an unsigned key
  EXPECT_TRUE(by_unsigned.contains(3));
}

// Text keys in the order of their unsigned bytes: a byte past 0x7F comes
// after every ASCII byte, a zero byte before all.
TEST(SortedMap, TextKeysAreOrderedByUnsignedBytes) {
  const std::vector<std::string> keys = {std::string("a\0b", 3), "a", "\x7F", "\xC3\xA9", "\xFF", "Z", "", "ab"};
  const std::vector<std::string> want = {"", "Z", "a", std::string("a\0b", 3), "ab", "\x7F", "\xC3\xA9", "\xFF"};
  for (const char* how : {"ascending", "descending", "random", "batch"}) {
    SCOPED_TRACE(how);
    Map m;
    if (std::string_view(how) == "batch") {
      Pairs given;
      for (const std::string& k : keys) given.emplace_back(k, "v");
      m = Map(std::move(given));
    } else {
      for (const int i : order(how, static_cast<int>(keys.size()))) m.emplace(keys[i], "v");
    }
    std::vector<std::string> got;
    for (const auto& [k, v] : m) got.push_back(k);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(m.contains(std::string_view("a\0b", 3)));
    EXPECT_FALSE(m.contains(std::string_view("a\0c", 3)));
  }
}

TEST(SortedMap, ErasingEveryEntryInAnyOrderLeavesAnEmptyMap) {
  for (const int n : {1, 5, kLimit, 40}) {
    for (const char* how : {"ascending", "descending", "random"}) {
      for (const bool nodes : {false, true}) {
        SCOPED_TRACE(std::string(how) + " " + std::to_string(n) + (nodes ? " nodes" : ""));
        Map m;
        Reference r;
        if (nodes) m.keep_nodes();
        for (int i = 0; i < n; ++i) {
          m.emplace(key_of(i), long_text("v"));
          r.emplace(key_of(i), long_text("v"));
        }
        for (const int i : order(how, n)) {
          EXPECT_EQ(m.erase(key_of(i)), 1U);
          r.erase(key_of(i));
          ASSERT_EQ(entries(m), entries(r));
        }
        EXPECT_TRUE(m.empty());
        EXPECT_FALSE(m.keeps_nodes());  // emptied: no storage, flat again
        EXPECT_EQ(m.begin(), m.end());
        EXPECT_EQ(m, Map());
        m.emplace("again", "v");
        EXPECT_EQ(entries(m), (Pairs{{"again", "v"}}));
      }
    }
  }
}

// Erasing by position gives the entry that followed the erased one (end()
// after the last), from which the rest walk on, in both forms and at every
// position.
TEST(SortedMap, EraseByPositionGivesTheNextEntry) {
  for (const int n : {1, 2, 3, kLimit, kLimit + 3, 40}) {
    for (const bool nodes : {false, true}) {
      for (int at = 0; at < n; ++at) {
        SCOPED_TRACE(std::to_string(n) + (nodes ? " nodes" : "") + " erase " + std::to_string(at));
        Map m;
        if (nodes) m.keep_nodes();
        for (int i = 0; i < n; ++i) m.emplace(key_of(i), long_text(std::to_string(i)));
        ASSERT_EQ(m.keeps_nodes(), nodes);
        // By iterator and by const_iterator in turn.
        const Map::iterator found = m.find(key_of(at));
        const Map::iterator next = at % 2 == 0 ? m.erase(found) : m.erase(Map::const_iterator(found));
        EXPECT_EQ(m.size(), static_cast<std::size_t>(n - 1));
        EXPECT_FALSE(m.contains(key_of(at)));
        if (at == n - 1) {
          EXPECT_EQ(next, m.end());
          continue;
        }
        EXPECT_NE(next, m.end());
        if (next == m.end()) continue;
        EXPECT_EQ(next->first, key_of(at + 1));
        EXPECT_EQ(next->second, long_text(std::to_string(at + 1)));
        std::vector<std::string> rest;
        for (auto it = next; it != m.end(); ++it) rest.push_back(it->first);
        EXPECT_EQ(rest.size(), static_cast<std::size_t>(n - 1 - at));
        EXPECT_EQ(rest.back(), key_of(n - 1));
        next->second = "written through";
        EXPECT_EQ(m.at(key_of(at + 1)), "written through");
      }
    }
  }
}

// Walking forwards and backwards, with either constness, in both forms.
TEST(SortedMap, IteratorsWalkBothWaysAndCompareAcrossConstness) {
  for (const int n : {0, 3, kLimit + 3}) {
    for (const bool nodes : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (nodes ? " nodes" : ""));
      Map m;
      if (nodes) m.keep_nodes();
      for (const int i : order("ascending", n)) m.emplace(key_of(i), std::to_string(i));
      EXPECT_EQ(m.keeps_nodes(), nodes);
      const Map& c = m;
      EXPECT_EQ(Map::const_iterator(m.begin()), c.begin());
      EXPECT_EQ(c.end(), Map::const_iterator(m.end()));
      EXPECT_EQ(m.begin() == c.end(), n == 0);
      std::vector<std::string> back;
      for (auto it = c.end(); it != c.begin();) back.push_back((--it)->first);
      std::vector<std::string> reversed;
      for (auto it = c.rbegin(); it != c.rend(); ++it) reversed.push_back(it->first);
      EXPECT_EQ(reversed, back);
      std::vector<std::string> forth;
      for (auto it = m.begin(); it != m.end(); it++) forth.push_back(it->first);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, forth);
      for (auto& [k, v] : m) v += "!";
      for (const auto& [k, v] : c) EXPECT_EQ(v.back(), '!');
    }
  }
}

// A copy is deep and flat whatever the form of its source; a move takes
// the storage and leaves the source empty.
TEST(SortedMap, CopiesAreDeepAndFlatAndMovesLeaveTheSourceEmpty) {
  for (const int n : {0, 2, kLimit + 1}) {
    for (const bool nodes : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (nodes ? " nodes" : ""));
      Map m;
      if (nodes) m.keep_nodes();
      for (const int i : order("random", n)) m.emplace(key_of(i), long_text(std::to_string(i)));
      const Pairs was = entries(m);

      Map copy = m;
      EXPECT_FALSE(copy.keeps_nodes());
      EXPECT_EQ(copy, m);
      copy.insert_or_assign("new", "x");
      EXPECT_NE(copy, m);
      EXPECT_EQ(entries(m), was);

      Map assigned;
      assigned.emplace("gone", "y");
      assigned = m;
      EXPECT_EQ(entries(assigned), was);
      const Map& self = assigned;
      assigned = self;  // self-assignment keeps the entries
      EXPECT_EQ(entries(assigned), was);

      Map moved = std::move(copy);
      EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from map is empty
      EXPECT_EQ(moved.size(), was.size() + 1);
      moved = std::move(assigned);
      EXPECT_TRUE(assigned.empty());  // NOLINT: a moved-from map is empty
      EXPECT_EQ(entries(moved), was);

      Map other;
      other.emplace("other", "z");
      other.swap(moved);
      EXPECT_EQ(entries(other), was);
      EXPECT_EQ(entries(moved), (Pairs{{"other", "z"}}));
      other.clear();
      EXPECT_TRUE(other.empty());
      EXPECT_EQ(other, Map());
    }
  }
}

// An entry made from an entry of the same map, at the moment the map moves
// its entries to grow or to turn into nodes.
TEST(SortedMap, AnInsertMayCopyAnEntryOfTheSameMap) {
  for (const int n : {1, kLimit, 3 * kLimit}) {
    SCOPED_TRACE(n);
    Map m;
    for (int i = 0; i < n; ++i) m.emplace(key_of(i), std::string(40, static_cast<char>('a' + i % 26)));
    m.emplace("~end", m.at(key_of(0)));
    m.insert_or_assign(" start", m.at(key_of(n - 1)));
    m.try_emplace("0 middle", m.at(key_of(n / 2)));
    EXPECT_EQ(m.at("~end"), std::string(40, 'a'));
    EXPECT_EQ(m.at(" start"), m.at(key_of(n - 1)));
    EXPECT_EQ(m.at("0 middle"), m.at(key_of(n / 2)));
    EXPECT_EQ(m.size(), static_cast<std::size_t>(n + 3));
  }
}

// In the node form entries stay where they are across writes, and nodes go
// in without moving them; room made ahead takes appends in the flat form
// without moving the entries either.
TEST(SortedMap, EntriesStayInPlaceInNodesAndInRoomMadeAhead) {
  Map nodes;
  nodes.emplace("b", long_text("b"));
  nodes.keep_nodes();
  EXPECT_TRUE(nodes.keeps_nodes());
  std::vector<std::pair<const std::string*, std::string>> held;
  for (int i = 0; i < 2000; ++i) {
    const int k = (i * 7919) % 2000;
    const auto placed = i % 2 == 0 ? nodes.emplace(key_of(k), long_text(key_of(k))).first
                                   : nodes.insert(Map::make_node(key_of(k), long_text(key_of(k)))).position;
    held.emplace_back(&placed->second, key_of(k));
  }
  for (int i = 0; i < 1000; ++i) nodes.erase(key_of(2 * i + 1));
  for (const auto& [value, key] : held) {
    if (nodes.contains(key)) {
      EXPECT_EQ(value, &nodes.at(key));
    }
  }
  std::string previous;
  for (const auto& [k, v] : nodes) {
    EXPECT_LT(previous, k);
    previous = k;
  }

  Map room;
  room.emplace("a", long_text("a"));
  room.reserve(3);
  const std::string* kept = &room.begin()->second;
  EXPECT_TRUE(room.insert(Map::make_node("b", long_text("b"))).inserted);
  EXPECT_TRUE(room.try_emplace("c", long_text("c")).second);
  EXPECT_EQ(&room.begin()->second, kept);
  EXPECT_FALSE(room.keeps_nodes());
  EXPECT_EQ(entries(room), (Pairs{{"a", long_text("a")}, {"b", long_text("b")}, {"c", long_text("c")}}));
  // A node of no entry inserts nothing.
  EXPECT_FALSE(room.insert(Map::node_type()).inserted);
  EXPECT_EQ(room.size(), 3U);
}

// Room made ahead or grown past the flat limit is given back on request;
// a map of nodes keeps its nodes.
TEST(SortedMap, ShrinkingLeavesNoSpareRoom) {
  Map grown;
  for (int i = 0; i < 3 * kLimit; ++i) grown.emplace(key_of(i), long_text(std::to_string(i)));
  EXPECT_GT(grown.capacity(), grown.size());
  const Pairs was = entries(grown);
  grown.shrink_to_fit();
  EXPECT_EQ(grown.capacity(), grown.size());
  EXPECT_EQ(entries(grown), was);
  Map room;
  room.reserve(5);
  EXPECT_EQ(room.capacity(), 5U);
  room.shrink_to_fit();
  EXPECT_EQ(room.capacity(), 0U);
  EXPECT_EQ(room, Map());
  Map nodes = grown;
  nodes.keep_nodes();
  nodes.shrink_to_fit();
  EXPECT_TRUE(nodes.keeps_nodes());
  EXPECT_EQ(nodes.capacity(), nodes.size());
  EXPECT_EQ(nodes, grown);
}

TEST(SortedMap, AMissingKeyIsRefusedByAt) {
  for (const bool nodes : {false, true}) {
    Map m{{"a", "1"}};
    if (nodes) m.keep_nodes();
    const Map& c = m;
    EXPECT_THROW((void)m.at("b"), std::out_of_range);
    EXPECT_THROW((void)c.at("b"), std::out_of_range);
    EXPECT_EQ(c.at("a"), "1");
  }
}

// Maps of equal entries compare equal whatever their form or spare room.
TEST(SortedMap, EqualityReadsTheEntriesOnly) {
  Map flat{{"a", "1"}, {"b", "2"}};
  Map nodes = flat;
  nodes.keep_nodes();
  Map room;
  room.reserve(10);
  room.emplace("b", "2");
  room.emplace("a", "1");
  EXPECT_EQ(flat, nodes);
  EXPECT_EQ(nodes, room);
  nodes.at("a") = "changed";
  EXPECT_NE(flat, nodes);
  EXPECT_NE(Map({{"p", "1"}}), Map({{"p", "1"}, {"q", "2"}}));
  EXPECT_NE(Map({{"p", "1"}}), Map({{"q", "1"}}));
}

}  // namespace
}  // namespace kestavo
