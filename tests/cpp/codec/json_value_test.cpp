// Lookups in a JSON object: the object being built and the value's view of
// its entries, at every position, the greatest key included.

#include "codec/json_value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestavo {
namespace {

using namespace std::string_literals;

// In byte order: a key past 0x7F comes after every ASCII one.
const std::vector<std::string> kKeys = {"", "a", "ab", "b", "b\x7F", "\xC3\xA9"};

// Keys between and around those above, none of them held.
const std::vector<std::string> kAbsent = {"\x01", "aa", "a\x00"s, "ac", "b\x01", "c", "\xC3", "\xC3\xA9\x00"s, "\xFF"};

JsonValue value_of(std::size_t i) { return JsonValue(std::uint64_t{100 + i}); }

// The first n keys, each given its value, added in the order `order`.
JsonValue::Object built(std::size_t n, const std::vector<std::size_t>& order) {
  JsonValue::Object o;
  for (const std::size_t i : order) {
    if (i < n) {
      EXPECT_TRUE(o.emplace(kKeys[i], value_of(i)).second);
    }
  }
  return o;
}

// The key of the entry a lookup found, with its value checked; "absent"
// when it found none.
template <class It>
std::string found(It it, It end) {
  if (it == end) return "absent";
  const std::size_t i = static_cast<std::size_t>(std::find(kKeys.begin(), kKeys.end(), it->first) - kKeys.begin());
  EXPECT_EQ(it->second, value_of(i)) << it->first;
  return it->first;
}

TEST(JsonValueObject, EveryKeyIsFoundTheGreatestIncluded) {
  const std::vector<std::size_t> ascending = {0, 1, 2, 3, 4, 5};
  const std::vector<std::size_t> descending = {5, 4, 3, 2, 1, 0};
  const std::vector<std::size_t> inside_out = {5, 0, 4, 1, 3, 2};
  for (std::size_t n = 1; n <= kKeys.size(); ++n) {
    for (const auto* order : {&ascending, &descending, &inside_out}) {
      SCOPED_TRACE(std::to_string(n) + " keys, first added " + std::to_string(order->front()));
      JsonValue::Object o = built(n, *order);
      ASSERT_EQ(o.size(), n);
      // From entries in any order, a repeated key keeping its last value.
      JsonValue::Object::Entries entries;
      for (std::size_t i = n; i-- > 0;) entries.emplace_back(kKeys[i], JsonValue("first"));
      for (std::size_t i = 0; i < n; ++i) entries.emplace_back(kKeys[i], value_of(i));
      EXPECT_EQ(JsonValue::Object::from_entries(std::move(entries)), o);
      const JsonValue value(o);
      const JsonValue::ObjectView view = value.as_object();
      const JsonValue::Object& held = o;
      for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const std::string& key = kKeys[i];
        EXPECT_EQ(found(o.find(key), o.end()), key);
        EXPECT_EQ(found(held.find(key), held.end()), key);
        EXPECT_TRUE(held.contains(key));
        EXPECT_EQ(held.count(key), 1u);
        if (held.contains(key)) {
          EXPECT_EQ(held.at(key), value_of(i));
        }
        EXPECT_EQ(found(view.find(key), view.end()), key);
        EXPECT_TRUE(view.contains(key));
        EXPECT_EQ(view.count(key), 1u);
        if (view.contains(key)) {
          EXPECT_EQ(view.at(key), value_of(i));
        }
        // A held key is not added again, whatever the way.
        EXPECT_FALSE(o.try_emplace(key, JsonValue("again")).second);
        EXPECT_FALSE(o.emplace(key, JsonValue("again")).second);
        EXPECT_EQ(o[key], value_of(i));
        EXPECT_FALSE(o.insert_or_assign(key, value_of(i)).second);
        EXPECT_EQ(o.size(), n);
      }
      for (const std::string& key : kAbsent) {
        SCOPED_TRACE(key);
        EXPECT_EQ(o.find(key), o.end());
        EXPECT_FALSE(held.contains(key));
        EXPECT_EQ(held.count(key), 0u);
        EXPECT_THROW((void)held.at(key), std::out_of_range);
        EXPECT_EQ(view.find(key), view.end());
        EXPECT_FALSE(view.contains(key));
        EXPECT_THROW((void)view.at(key), std::out_of_range);
      }
      EXPECT_EQ(JsonValue(o), value);
    }
  }
}

// A key added after the greatest one is the new greatest, in order; one
// added before it goes in its place.
TEST(JsonValueObject, KeysAddedAroundTheGreatestStayInOrder) {
  JsonValue::Object o = built(kKeys.size(), {0, 1, 2, 3, 4, 5});
  o["\xC3\xA9\x00"s] = JsonValue(true);
  o["b\x7F\x7F"] = JsonValue(false);
  std::vector<std::string> keys;
  for (const auto& [key, v] : o) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "ab", "b", "b\x7F", "b\x7F\x7F", "\xC3\xA9", "\xC3\xA9\x00"s}));
  EXPECT_EQ(o.at("\xC3\xA9"), value_of(5));
  EXPECT_EQ(o.at("\xC3\xA9\x00"s), JsonValue(true));
  const JsonValue value(o);
  EXPECT_EQ(value.as_object().at("\xC3\xA9\x00"s), JsonValue(true));
  EXPECT_EQ(value.as_object().at("\xC3\xA9"), value_of(5));
}

}  // namespace
}  // namespace kestavo
