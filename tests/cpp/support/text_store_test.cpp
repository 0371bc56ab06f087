#include "support/text_store.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestavo {
namespace {

std::vector<std::string> texts_of(const TextStore& store, const std::vector<TextStore::Id>& ids) {
  std::vector<std::string> out;
  for (const TextStore::Id id : ids) out.emplace_back(store.text(id));
  return out;
}

// Room made ahead, exact, short or none, before any text or between them:
// the same ids and texts as a store that grows as it goes, and empty texts
// stay id 0 without taking room.
TEST(TextStore, RoomMadeAheadKeepsIdsAndTexts) {
  const std::vector<std::string> texts{"Root.s01::u", "", "u", "a text past the short-string size", "", "y"};
  struct Case {
    const char* name;
    std::size_t before_count, before_bytes;  // room made before the first text
    std::size_t at;                          // room made again before text `at`
    std::size_t then_count, then_bytes;
  };
  const Case cases[] = {
      {"none", 0, 0, 0, 0, 0},
      {"exact", 4, 46, 0, 0, 0},
      {"short, then the rest", 1, 5, 3, 2, 35},
      {"more than needed", 40, 900, 5, 3, 3},
  };
  TextStore grown;
  std::vector<TextStore::Id> grown_ids;
  for (const std::string& t : texts) grown_ids.push_back(grown.add(t));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextStore store;
    store.reserve(c.before_count, c.before_bytes);
    std::vector<TextStore::Id> ids;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i == c.at) store.reserve(c.then_count, c.then_bytes);
      ids.push_back(store.add(texts[i]));
    }
    EXPECT_EQ(ids, grown_ids);
    EXPECT_EQ(ids[1], 0u);
    EXPECT_EQ(texts_of(store, ids), texts);
    store.shrink_to_fit();
    EXPECT_EQ(texts_of(store, ids), texts);
  }
}

}  // namespace
}  // namespace kestavo
