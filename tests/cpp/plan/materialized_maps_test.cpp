// The plan's tables by path: port records and ports, each a keyed compact
// store of the records' field lists.

#include "plan/materialized_maps.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testing/port_test_support.hpp"

namespace kestavo {
namespace {

// A record whose every text differs from the others and from its key.
PortIr other_port_ir() {
  // Starts from the full record so the optional parts are present, then changes each text, the
  // default, the signal kind and the manifold.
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
  for (const auto& [key, row] : m) keys.emplace_back(key);
  // Rows iterate in byte order of key: the empty key, then full's path "Root.car::speed" since 'R'
  // sorts before 'a', then "alias", whatever order the records were given in.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Root.car::speed", "alias"}));
  EXPECT_EQ(m.at(full.port.path), full);
  EXPECT_EQ(m.at("alias"), other);
  EXPECT_EQ(m.at(""), minimal);
  // Lookup goes by key only: other's own path is not a key, so find misses it, and at throws
  // std::out_of_range for a key not held.
  EXPECT_EQ(m.find("Root.plane::pitch"), m.end());
  EXPECT_THROW((void)m.at("Root.b::y"), std::out_of_range);

  // A row read in place: get<name> returns one field by name, and the default and the expression
  // come back as pointers, null for the minimal record that has neither.
  const PortMetadataRef e = m.find("alias")->second;
  EXPECT_EQ(e.get<"path">(), "Root.plane::pitch");
  EXPECT_EQ(e.get<"unit">(), "rad");
  ASSERT_NE(e.get<"default_value">(), nullptr);
  EXPECT_EQ(*e.get<"default_value">(), JsonValue(0.5));
  ASSERT_NE(e.get<"expr">(), nullptr);
  EXPECT_EQ(m.at("").get<"default_value">(), nullptr);
  EXPECT_EQ(m.at("").get<"expr">(), nullptr);
}

TEST(PortMetadataMap, ARowGivesEveryFieldOfItsRecord) {
  const PortMetadataMap m{{"a", test::full_port_ir()}, {"b", test::minimal_port_ir()}, {"c", other_port_ir()}};
  const std::pair<const char*, PortIr> cases[] = {
      {"a", test::full_port_ir()}, {"b", test::minimal_port_ir()}, {"c", other_port_ir()}};
  for (const auto& [key, port] : cases) {
    // owned() rebuilds a whole record from the row, and the row itself also compares equal to that
    // record.
    EXPECT_EQ(m.at(key).owned(), port) << key;
    EXPECT_EQ(m.at(key), port) << key;
  }
}

TEST(PortMetadataMap, RecordsInAnyOrderKeepTheLaterOfEqualKeys) {
  PortIr later = test::minimal_port_ir();
  later.port.set_unit("m");
  PortMetadataMap m;
  m.push_back("q", other_port_ir());
  m.push_back("p", test::minimal_port_ir());
  m.push_back("a", test::full_port_ir());
  m.push_back("p", later);
  // push_back only appends; order_rows then sorts by key and keeps the later of the two "p"
  // records, the one with unit "m".
  m.order_rows();
  const PortMetadataMap expected{{"a", test::full_port_ir()}, {"p", later}, {"q", other_port_ir()}};
  EXPECT_EQ(m, expected);
  std::vector<std::string> keys;
  for (const auto& [key, row] : m) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "p", "q"}));

  PortMetadataMap added = expected;
  // emplace adds only a key not yet held and reports whether it did; a held key leaves the table
  // equal to before.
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
  PortMetadataMap one;
  one.push_back("x", a);
  one.push_back("y", b);
  one.order_rows();
  PortMetadataMap two;
  two.push_back("y", b);
  two.push_back("x", a);
  two.order_rows();
  EXPECT_EQ(one, two);
  // The same key with another record, or the same record under another key, makes a different
  // table.
  EXPECT_NE((PortMetadataMap{{"x", a}}), (PortMetadataMap{{"x", b}}));
  EXPECT_NE((PortMetadataMap{{"x", a}}), (PortMetadataMap{{"z", a}}));
}

// The rare values (expression, its id, default) are kept apart from the
// rows: a table whose rows differ in one of them alone is another table,
// row against row and row against record.
TEST(PortMetadataMap, EqualitySeesRareValues) {
  using test::call;
  using test::literal;
  const PortIr base = other_port_ir();
  struct Case {
    const char* what;
    void (*change)(PortIr&);
  };
  const Case cases[] = {
      {"another default", [](PortIr& p) { p.default_value = JsonValue(0.25); }},
      {"a default of another kind", [](PortIr& p) { p.default_value = JsonValue(JsonValue::Array{JsonValue(0.5)}); }},
      {"no default", [](PortIr& p) { p.default_value = std::nullopt; }},
      {"another expression", [](PortIr& p) { p.expr = call("neg", {literal(3.5)}); }},
      {"another operation", [](PortIr& p) { p.expr = call("abs", {literal(2.5)}); }},
      {"no expression", [](PortIr& p) { p.expr.reset(); }},
      {"another expression id", [](PortIr& p) { p.expr_id = "e8"; }},
      {"no expression id", [](PortIr& p) { p.expr_id = std::nullopt; }},
  };
  const PortMetadataMap table{{"a", test::minimal_port_ir()}, {"x", base}};
  // Equal content, held apart: equal.
  PortMetadataMap same;
  // Built by push_back in reverse order and then order_rows, unlike table, which is built from a
  // list.
  same.push_back("x", base);
  same.push_back("a", test::minimal_port_ir());
  same.order_rows();
  EXPECT_EQ(table, same);
  EXPECT_EQ(table.at("x"), same.at("x"));
  // For each single change, the tables differ in both directions, and the changed row differs from
  // the base row and base record and the other way round. The changed row still equals its own
  // record, and the order of the list a table was built from does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortIr changed = base;
    c.change(changed);
    ASSERT_NE(changed, base);
    const PortMetadataMap other{{"a", test::minimal_port_ir()}, {"x", changed}};
    EXPECT_NE(table, other);
    EXPECT_NE(other, table);
    EXPECT_FALSE(table.at("x") == other.at("x"));
    EXPECT_FALSE(other.at("x") == table.at("x"));
    EXPECT_FALSE(table.at("x") == changed);
    EXPECT_FALSE(other.at("x") == base);
    EXPECT_EQ(other.at("x"), changed);
    EXPECT_EQ(other, (PortMetadataMap{{"x", changed}, {"a", test::minimal_port_ir()}}));
  }
}

using Pairs = std::vector<std::pair<std::string, PortId>>;

// Copies the map out in iteration order, so a test can check order and contents at once.
Pairs pairs_of(const PortPathMap& m) {
  Pairs out;
  for (const auto& [path, port] : m) out.emplace_back(path, port);
  return out;
}

TEST(PortPathMap, EntriesInAnyOrderKeepTheLaterOfEqualKeys) {
  PortPathMap m;
  m.push_back("Root::u", PortId{2, 3});
  m.push_back("Root.a::y", PortId{1, 1});
  m.push_back("", PortId{9, 1});
  m.push_back("Root::u", PortId{4, 5});
  m.order_rows();
  // Keys sort as bytes: the empty key comes first, and "Root.a::y" comes before "Root::u" since
  // '.' sorts before ':'. The later {4, 5} for "Root::u" replaces {2, 3}.
  EXPECT_EQ(pairs_of(m), (Pairs{{"", PortId{9, 1}}, {"Root.a::y", PortId{1, 1}}, {"Root::u", PortId{4, 5}}}));
  EXPECT_EQ(m, (PortPathMap{{"Root.a::y", PortId{1, 1}}, {"Root::u", PortId{4, 5}}, {"", PortId{9, 1}}}));
  EXPECT_EQ(m.size(), 3u);
  EXPECT_FALSE(m.empty());
  EXPECT_TRUE(PortPathMap{}.empty());
}

TEST(PortPathMap, LookupsByText) {
  const PortPathMap m{{"Root.b::x", PortId{7, 1}}, {"Root.a::y", PortId{3, 3}}};
  ASSERT_NE(m.find("Root.b::x"), m.end());
  EXPECT_EQ(m.find("Root.b::x")->second, (PortId{7, 1}));
  // Only the whole text matches: a prefix or a longer text finds nothing.
  EXPECT_EQ(m.find("Root.b::"), m.end());
  EXPECT_EQ(m.find("Root.b::xx"), m.end());
  EXPECT_TRUE(m.contains("Root.a::y"));
  EXPECT_FALSE(m.contains(""));
  EXPECT_EQ(m.at("Root.a::y"), (PortId{3, 3}));
  EXPECT_THROW((void)m.at("Root.c::z"), std::out_of_range);
}

TEST(PortPathMap, EmplaceAddsInOrderUnlessHeld) {
  PortPathMap m{{"b", PortId{2, 1}}};
  EXPECT_TRUE(m.emplace("c", PortId{3, 1}));
  EXPECT_TRUE(m.emplace("a", PortId{1, 1}));
  EXPECT_FALSE(m.emplace("b", PortId{9, 9}));
  // Keys added by emplace land in sorted place, and emplace on the held "b" keeps its {2, 1} and
  // returns false.
  EXPECT_EQ(pairs_of(m), (Pairs{{"a", PortId{1, 1}}, {"b", PortId{2, 1}}, {"c", PortId{3, 1}}}));
}

TEST(PortPathMap, EqualityComparesTextsAndPorts) {
  // Built in other orders, so their texts lie in other places.
  PortPathMap m{{"b", PortId{2, 1}}};
  m.emplace("a", PortId{1, 1});
  EXPECT_EQ(m, (PortPathMap{{"a", PortId{1, 1}}, {"b", PortId{2, 1}}}));
  // Tables differ when a port, a key or the number of entries differs.
  EXPECT_NE(m, (PortPathMap{{"a", PortId{1, 1}}, {"b", PortId{2, 3}}}));
  EXPECT_NE(m, (PortPathMap{{"a", PortId{1, 1}}, {"c", PortId{2, 1}}}));
  EXPECT_NE(m, (PortPathMap{{"a", PortId{1, 1}}}));
}

}  // namespace
}  // namespace kestavo
