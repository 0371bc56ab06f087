#include "codec/record_members.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "codec/json_reader.hpp"
#include "codec/json_value.hpp"
#include "codec/json_writer.hpp"
#include "codec/record.hpp"
#include "support/boxed.hpp"
#include "support/sorted_map.hpp"

// Members counted and bound, and the check of a record's field list on
// lists that pass it, down to what it counts where it cannot bind; a list
// at fault stops the build, and tests/compile_fail/ holds those builds and
// their errors. The fixtures have linkage, as records must (their members
// are found on a declared object).
namespace kestavo::record_members_test {

namespace d = record_members_detail;

// Members of the kinds records hold, each taking an initialiser its own way.
struct Kit {
  std::string text;
  std::optional<std::uint64_t> count;
  std::vector<std::string> items;
  SortedMap<std::string, std::string> table;
  Boxed<std::string> rare;
  JsonValue value;
  std::uint8_t small = 0;
};

TEST(RecordMembers, CountsAndBindsEveryMemberInOrder) {
  static_assert(aggregate_member_count<Kit>() == 7);
  Kit kit;
  const auto members = tie_members<7>(kit);
  EXPECT_EQ(&std::get<0>(members), &kit.text);
  EXPECT_EQ(&std::get<1>(members), &kit.count);
  EXPECT_EQ(&std::get<3>(members), &kit.table);
  EXPECT_EQ(&std::get<4>(members), &kit.rare);
  EXPECT_EQ(&std::get<6>(members), &kit.small);
}

template <const auto& Fields>
constexpr d::Finding kFound = d::analyse<Fields, d::kFieldCount<Fields>>();

constexpr bool same(d::Finding a, d::Finding b) {
  return a.fault == b.fault && a.field == b.field && a.depth == b.depth && a.other == b.other;
}

// A record of 40 fields, a0 .. d9.
#define KS_TEN(X, p) X(p##0) X(p##1) X(p##2) X(p##3) X(p##4) X(p##5) X(p##6) X(p##7) X(p##8) X(p##9)
#define KS_FORTY(X) KS_TEN(X, a) KS_TEN(X, b) KS_TEN(X, c) KS_TEN(X, d)
#define KS_MEMBER(m) std::uint64_t m = 0;
#define KS_FIELD(m) field<U64Codec>(#m, &Wide::m),
struct Wide {
  KS_FORTY(KS_MEMBER)

  friend bool operator==(const Wide&, const Wide&) = default;
};

}  // namespace kestavo::record_members_test

template <>
struct kestavo::RecordFields<kestavo::record_members_test::Wide> {
  using Wide = record_members_test::Wide;
  static constexpr auto fields = std::tuple{KS_FORTY(KS_FIELD)};
};
#undef KS_FIELD
#undef KS_MEMBER
#undef KS_FORTY
#undef KS_TEN

namespace kestavo::record_members_test {

TEST(RecordMembers, ChecksAndBindsARecordOfFortyFields) {
  static_assert(RecordLayout<Wide>::size == 40 && aggregate_member_count<Wide>() == 40);
  static_assert(same(FieldListCheck<Wide, RecordFields<Wide>>::finding, {}));
  Wide wide;
  const auto members = tie_members<40>(wide);
  EXPECT_EQ(&std::get<0>(members), &wide.a0);
  EXPECT_EQ(&std::get<33>(members), &wide.d3);
  EXPECT_EQ(&std::get<39>(members), &wide.d9);

  wide.a0 = 1;
  wide.d9 = 40;
  std::string out;
  JsonWriter w(out);
  write_record_json(w, wide);
  EXPECT_EQ(out.substr(0, 17), R"({"a0":1,"a1":0,"a)");
  EXPECT_EQ(out.substr(out.size() - 17), R"(0,"d8":0,"d9":40})");
  JsonReader r(out);
  auto read = read_record_json<Wide>(r);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, wide);
}

// A member left out of the written forms on purpose, by name.
struct Cached {
  std::string name;
  std::uint32_t hash = 0;
  std::string note;
};
struct CachedWithoutHash {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Cached::name),
      field<TextCodec>("note", &Cached::note),
  };
  static constexpr auto unwritten = std::tuple{&Cached::hash};
};

}  // namespace kestavo::record_members_test

template <>
struct kestavo::RecordFields<kestavo::record_members_test::Cached> : kestavo::record_members_test::CachedWithoutHash {};

namespace kestavo::record_members_test {

TEST(RecordMembers, HonoursMembersDeclaredUnwritten) {
  // The record compiles with its list, and writes the other members only.
  std::string out;
  JsonWriter w(out);
  write_record_json(w, Cached{"pump", 77, "spare"});
  EXPECT_EQ(out, R"({"name":"pump","note":"spare"})");

  static_assert(FieldListCheck<Cached, CachedWithoutHash>::checked);
  static_assert(same(FieldListCheck<Cached, CachedWithoutHash>::finding, {}));
  // Unwritten members take no place in the order of the written ones.
  static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(FieldListCheck<Cached, CachedWithoutHash>::fields)>> == 3);
  SUCCEED();
}

// Members in a base as well as in the record: counted, not bound.
struct Base {
  std::string a;
  std::string b;
};
struct Derived : Base {
  std::string c;
  std::optional<std::int64_t> d;
};
constexpr auto kDerivedWhole = std::tuple{
    field<TextCodec>("a", &Derived::a),
    field<TextCodec>("b", &Derived::b),
    field<TextCodec>("c", &Derived::c),
    field<I64Codec>("d", &Derived::d),
};
constexpr auto kDerivedWithoutD = std::tuple{
    field<TextCodec>("a", &Derived::a),
    field<TextCodec>("b", &Derived::b),
    field<TextCodec>("c", &Derived::c),
};

TEST(RecordMembers, CountsTheOwnMembersOfARecordWithBases) {
  // &Derived::a names a member of Base: the fields reach into two structs.
  static_assert(d::kReachedBases<Derived, kDerivedWhole>.count == 1);
  static_assert(d::kReached<Derived, kDerivedWhole> == 2 && d::kReached<Base, kDerivedWhole> == 2);
  static_assert(same(kFound<kDerivedWhole>, {}));
  static_assert(d::kReached<Derived, kDerivedWithoutD> == 1);
  SUCCEED();
}

}  // namespace kestavo::record_members_test
