/*
 * Tests PortMetadataMap, a map from text keys to PortIr records. A map can be filled from an
 * initializer list, from a Builder whose add calls are followed by finish on the moved builder, or
 * by emplace. Entries hold their texts apart from themselves: key, text, default_value and expr
 * read them back, while at and port_ir rebuild a whole record. The tests check that every field
 * returns under its own key, that iteration follows key order, that the later of two equal keys
 * given to a Builder is kept, and that equality compares content rather than where the texts are
 * stored.
 */
#include "plan/port_metadata_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

// A record whose every text differs from the others and from its key.
PortIr other_port_ir() {
  // Overwrites every text of the full record so that none matches the full record's texts or the
  // key it is stored under, so a lookup that read the wrong text would show up.
  PortIr p = test::full_port_ir();
  p.port.name = "pitch";
  p.port.path = "Root.plane::pitch";
  p.port.set_unit("rad");
  p.port.set_description("nose up");
  p.expr_id = "e7";
  p.default_value = JsonValue(0.5);
  p.signal_kind = SignalKind::State;
  p.manifold = Manifold::Euclidean;
  return p;
}

TEST(PortMetadataMap, EveryFieldComesBackUnderItsKey) {
  const PortIr full = test::full_port_ir();
  const PortIr minimal = test::minimal_port_ir();
  const PortIr other = other_port_ir();
  // Keys equal to the path, other than it, and empty.
  const PortMetadataMap m{{full.port.path, full}, {"alias", other}, {"", minimal}};
  ASSERT_EQ(m.size(), 3u);
  std::vector<std::string> keys;
  for (const PortMetadataMap::Entry& e : m) keys.emplace_back(m.key(e));
  // Iteration is in byte order of the keys: the empty key first, then the uppercase R before the
  // lowercase a.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Root.car::speed", "alias"}));
  EXPECT_EQ(m.at(full.port.path), full);
  EXPECT_EQ(m.at("alias"), other);
  EXPECT_EQ(m.at(""), minimal);
  // find matches keys only: the path stored inside the record under "alias" is not a key.
  EXPECT_EQ(m.find("Root.plane::pitch"), nullptr);
  // at throws std::out_of_range for a key the map does not hold.
  EXPECT_THROW((void)m.at("Root.b::y"), std::out_of_range);

  const PortMetadataMap::Entry& e = *m.find("alias");
  // text resolves a stored text field of an entry to its string.
  EXPECT_EQ(m.text(e.path), "Root.plane::pitch");
  EXPECT_EQ(m.text(e.unit), "rad");
  ASSERT_NE(m.default_value(e), nullptr);
  EXPECT_EQ(*m.default_value(e), JsonValue(0.5));
  ASSERT_NE(m.expr(e), nullptr);
  // The minimal record has neither a default nor an expression, so both accessors return null.
  EXPECT_EQ(m.default_value(*m.find("")), nullptr);
  EXPECT_EQ(m.expr(*m.find("")), nullptr);
}

TEST(PortMetadataMap, AReusedRecordTakesEveryFieldOfTheEntry) {
  const PortMetadataMap m{{"a", test::full_port_ir()}, {"b", test::minimal_port_ir()}, {"c", other_port_ir()}};
  PortIr reused;
  for (const char* key : {"a", "b", "c", "b"}) {
    // port_ir overwrites an existing record; going from the full record to the minimal one and
    // back checks that fields the entry lacks are cleared and not left over from the earlier fill.
    m.port_ir(*m.find(key), reused);
    EXPECT_EQ(reused, m.at(key)) << key;
  }
  // The record ends as the last key filled it, the minimal one under b.
  EXPECT_EQ(reused, test::minimal_port_ir());
}

TEST(PortMetadataMap, RecordsInAnyOrderKeepTheLaterOfEqualKeys) {
  PortIr later = test::minimal_port_ir();
  later.port.set_unit("m");
  PortMetadataMap::Builder b;
  b.add("q", other_port_ir());
  b.add("p", test::minimal_port_ir());
  b.add("a", test::full_port_ir());
  // A second add for p, out of key order, replaces the first once finish runs.
  b.add("p", later);
  const PortMetadataMap m = std::move(b).finish();
  const PortMetadataMap expected{{"a", test::full_port_ir()}, {"p", later}, {"q", other_port_ir()}};
  EXPECT_EQ(m, expected);
  std::vector<std::string> keys;
  for (const PortMetadataMap::Entry& e : m) keys.emplace_back(m.key(e));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "p", "q"}));

  PortMetadataMap added = expected;
  // emplace refuses a held key, returns false and leaves the map equal to before; a new key
  // returns true.
  EXPECT_FALSE(added.emplace("p", test::minimal_port_ir()));
  EXPECT_EQ(added, expected);
  EXPECT_TRUE(added.emplace("b", test::minimal_port_ir()));
  EXPECT_NE(added, expected);
  EXPECT_EQ(added.at("b"), test::minimal_port_ir());
}

TEST(PortMetadataMap, EqualityComparesContentNotWhereTextsLie) {
  const PortIr a = test::full_port_ir();
  const PortIr b = other_port_ir();
  // Filled in different orders, so their texts lie in different places.
  PortMetadataMap::Builder one;
  one.add("x", a);
  one.add("y", b);
  PortMetadataMap::Builder two;
  two.add("y", b);
  two.add("x", a);
  EXPECT_EQ(std::move(one).finish(), std::move(two).finish());
  // The same key with different records, and the same record under different keys, both compare
  // unequal.
  EXPECT_NE((PortMetadataMap{{"x", a}}), (PortMetadataMap{{"x", b}}));
  EXPECT_NE((PortMetadataMap{{"x", a}}), (PortMetadataMap{{"z", a}}));
}

}  // namespace
}  // namespace kestavo
