#include "codec/record_members.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "codec/json_value.hpp"
#include "codec/record.hpp"
#include "support/boxed.hpp"
#include "support/sorted_map.hpp"

// The analysis behind the check that every member of a record stands in a
// field of its list, on records whose lists lack a member: the check itself
// would stop the build (tests/compile_fail/ holds those builds and their
// errors), so these ask the analysis directly.
// The fixtures have linkage, as records must (their members are found on a
// declared object).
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

// Inner holds two members; Outer holds Inner and one of its own.
struct Inner {
  std::string name;
  std::uint32_t size = 0;
};
struct Outer {
  Inner inner;
  std::string tag;
};

// Fields whose paths go into Inner, one list reaching every member, the
// other missing Inner::size.
constexpr auto kWholeNested = std::tuple{
    field<TextCodec>("name", &Outer::inner, &Inner::name),
    field<U32Codec>("size", &Outer::inner, &Inner::size),
    field<TextCodec>("tag", &Outer::tag),
};
constexpr auto kNestedWithoutSize = std::tuple{
    field<TextCodec>("name", &Outer::inner, &Inner::name),
    field<TextCodec>("tag", &Outer::tag),
};
// A list missing Outer::tag, its last member, and one missing Kit's first.
constexpr auto kWithoutTag = std::tuple{
    field<TextCodec>("name", &Outer::inner, &Inner::name),
    field<U32Codec>("size", &Outer::inner, &Inner::size),
};
constexpr auto kKitWithoutText = std::tuple{
    field<U64Codec>("count", &Kit::count),       field<TextCodec>("items", &Kit::items),
    field<TextCodec>("table", &Kit::table),      field<TextCodec>("rare", &Kit::rare),
    field<TextCodec>("value", &Kit::value),      field<U32Codec>("small", &Kit::small),
    field<U64Codec>("count_again", &Kit::count),
};

TEST(RecordMembers, FindsTheFirstMemberNoFieldReaches) {
  // Members reached twice count once.
  static_assert(d::kReached<Kit, kKitWithoutText> == 6);
  static_assert(d::kInitialisedBy<Kit, 7> && !d::kInitialisedBy<Kit, 8>);
  static_assert(d::first_unreached<Kit, kKitWithoutText>() == 0);

  static_assert(d::kReached<Outer, kWholeNested> == 2 && d::kReached<Inner, kWholeNested> == 2);
  static_assert(d::first_unreached<Outer, kWholeNested>() == d::kNone);
  static_assert(d::first_unreached<Inner, kWholeNested>() == d::kNone);

  static_assert(d::first_unreached<Outer, kNestedWithoutSize>() == d::kNone);
  static_assert(d::first_unreached<Inner, kNestedWithoutSize>() == 1);
  static_assert(d::first_unreached<Outer, kWithoutTag>() == 1);
  static_assert(d::first_unreached<Inner, kWithoutTag>() == d::kNone);
  SUCCEED();
}

TEST(RecordMembers, NamesTheMemberBeforeTheOneMissing) {
  using Report = d::UnreachedMember<Inner, kNestedWithoutSize, 1>;
  static_assert(std::is_same_v<Report::Member, std::uint32_t>);
  static_assert(Report::after == &Inner::name);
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
  static_assert(!d::kInitialisedBy<Derived, 1 + 2 + 1>);
  static_assert(d::kReached<Derived, kDerivedWithoutD> == 1);
  static_assert(d::kInitialisedBy<Derived, 1 + 1 + 1>);
  SUCCEED();
}

}  // namespace kestavo::record_members_test
