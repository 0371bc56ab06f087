#include "codec/record_members.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "codec/json_value.hpp"
#include "codec/json_writer.hpp"
#include "codec/record.hpp"
#include "support/boxed.hpp"
#include "support/sorted_map.hpp"

// The analysis behind the check of a record's field list, on lists at
// fault: the check itself would stop the build (tests/compile_fail/ holds
// those builds and their errors), so these ask the analysis directly.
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
    field<U64Codec>("count", &Kit::count), field<TextCodec>("items", &Kit::items),
    field<TextCodec>("table", &Kit::table), field<TextCodec>("rare", &Kit::rare),
    field<TextCodec>("value", &Kit::value), field<U32Codec>("small", &Kit::small),
};
// Kit's members each once, then one again; and two of Inner's swapped.
constexpr auto kKitCountTwice = std::tuple{
    field<TextCodec>("text", &Kit::text),   field<U64Codec>("count", &Kit::count),
    field<TextCodec>("items", &Kit::items), field<TextCodec>("table", &Kit::table),
    field<TextCodec>("rare", &Kit::rare),   field<TextCodec>("value", &Kit::value),
    field<U32Codec>("small", &Kit::small),  field<U64Codec>("count_again", &Kit::count),
};
constexpr auto kNestedSwapped = std::tuple{
    field<U32Codec>("size", &Outer::inner, &Inner::size),
    field<TextCodec>("name", &Outer::inner, &Inner::name),
    field<TextCodec>("tag", &Outer::tag),
};
// Outer's own member between two of Inner's: Inner's field after tag.
constexpr auto kNestedApart = std::tuple{
    field<TextCodec>("name", &Outer::inner, &Inner::name),
    field<TextCodec>("tag", &Outer::tag),
    field<U32Codec>("size", &Outer::inner, &Inner::size),
};

// A bool right after a one-byte member, where padding would hide it from a
// comparison of sizes.
struct Flags {
  std::string name;
  std::uint8_t kind = 0;
  bool hidden = false;
  std::uint32_t width = 0;
};
constexpr auto kFlagsWithoutHidden = std::tuple{
    field<TextCodec>("name", &Flags::name),
    field<U32Codec>("kind", &Flags::kind),
    field<U32Codec>("width", &Flags::width),
};

template <const auto& Fields>
constexpr d::Finding kFound = d::analyse<Fields, d::kFieldCount<Fields>>();

constexpr bool same(d::Finding a, d::Finding b) {
  return a.fault == b.fault && a.field == b.field && a.depth == b.depth && a.other == b.other;
}

TEST(RecordMembers, FindsTheFirstFault) {
  using F = d::Fault;
  static_assert(same(kFound<kWholeNested>, {}));
  // The struct first met without all its members: Inner at name's second hop.
  static_assert(same(kFound<kNestedWithoutSize>, {F::Unreached, 0, 1, 0}));
  static_assert(same(kFound<kWithoutTag>, {F::Unreached, 0, 0, 0}));
  static_assert(same(kFound<kKitWithoutText>, {F::Unreached, 0, 0, 0}));
  static_assert(same(kFound<kFlagsWithoutHidden>, {F::Unreached, 0, 0, 0}));
  static_assert(same(kFound<kKitCountTwice>, {F::Repeated, 7, 0, 1}));
  static_assert(same(kFound<kNestedSwapped>, {F::ListedAfter, 1, 1, 0}));
  static_assert(same(kFound<kNestedApart>, {F::ListedAfter, 2, 0, 1}));
  SUCCEED();
}

template <class S, const auto& Fields>
constexpr std::size_t kFirstUnreached =
    d::first_unreached<S, Fields>(std::make_index_sequence<aggregate_member_count<S>()>{});

TEST(RecordMembers, NamesTheMemberMissingAndTheOneBeforeIt) {
  static_assert(kFirstUnreached<Kit, kKitWithoutText> == 0);
  static_assert(d::Unreached<Kit, kKitWithoutText, 0>::after == nullptr);
  static_assert(kFirstUnreached<Inner, kNestedWithoutSize> == 1);
  using Size = d::Unreached<Inner, kNestedWithoutSize, 1>;
  static_assert(std::is_same_v<Size::Member, std::uint32_t>);
  static_assert(Size::after == &Inner::name);
  static_assert(kFirstUnreached<Outer, kWithoutTag> == 1);
  using Hidden = d::Unreached<Flags, kFlagsWithoutHidden, 2>;
  static_assert(kFirstUnreached<Flags, kFlagsWithoutHidden> == 2);
  static_assert(std::is_same_v<Hidden::Member, bool> && Hidden::after == &Flags::kind);
  SUCCEED();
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
struct CachedHashWritten {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Cached::name),
      field<U32Codec>("hash", &Cached::hash),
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
  static_assert(same(d::analyse<d::Listed<CachedHashWritten>::fields, 3>(), {d::Fault::WritesUnwritten, 3, 0, 1}));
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
  static_assert(same(kFound<kDerivedWithoutD>, {d::Fault::UnreachedBesideBases, 2, 0, 0}));
  SUCCEED();
}

}  // namespace kestavo::record_members_test
