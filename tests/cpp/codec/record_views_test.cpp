#include "codec/record_views.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "codec/record.hpp"

// Views standing in a record's field order, and the conversions between a
// record and its views. A view that disagrees with the list stops the build
// (tests/compile_fail/ holds those builds and their errors), so the
// analysis behind the check is asked directly.
namespace kestavo::record_views_test {

namespace d = record_views_detail;

// Only the types of the fields matter here.
struct AnyCodec {};

struct Rec {
  std::string name;
  std::vector<std::int64_t> items;
  std::vector<std::string> tags;
  std::optional<std::string> note;
  std::optional<std::int64_t> limit;
  std::uint8_t level = 0;
};

// Built from: the tags by pointer (null: none), the limit by pointer.
struct RecParts {
  std::string_view name;
  std::span<const std::int64_t> items;
  const std::vector<std::string>* tags = nullptr;
  std::optional<std::string_view> note;
  const std::int64_t* limit = nullptr;
  std::uint8_t level = 0;
};

// Seen through: the tags by reference.
struct RecSeen {
  std::string_view name;
  std::span<const std::int64_t> items;
  const std::vector<std::string>& tags;
  std::optional<std::string_view> note;
  const std::int64_t* limit;
  std::uint8_t level;
};

struct Short {
  std::string_view name;
  std::span<const std::int64_t> items;
};
struct Swapped {
  std::string_view name;
  std::span<const std::int64_t> items;
  const std::vector<std::string>* tags;
  const std::int64_t* limit;
  std::optional<std::string_view> note;
  std::uint8_t level;
};
struct Longer {
  std::string_view name;
  std::span<const std::int64_t> items;
  const std::vector<std::string>* tags;
  std::optional<std::string_view> note;
  const std::int64_t* limit;
  std::uint8_t level;
  std::uint8_t spare;
};

}  // namespace kestavo::record_views_test

template <>
struct kestavo::RecordFields<kestavo::record_views_test::Rec> {
  using Rec = record_views_test::Rec;
  using C = record_views_test::AnyCodec;
  static constexpr auto fields = std::tuple{
      field<C>("name", &Rec::name),   field<C>("items", &Rec::items), field<C>("tags", &Rec::tags),
      field<C>("note", &Rec::note),   field<C>("limit", &Rec::limit), field<C>("level", &Rec::level),
  };
};

namespace kestavo::record_views_test {
namespace {

Rec full() {
  return Rec{.name = "n", .items = {1, 2}, .tags = {"a", "b"}, .note = "x", .limit = 7, .level = 3};
}

TEST(RecordViews, ViewsAgreeingWithTheListPass) {
  static_assert(kPositionalView<Rec, RecParts>);
  static_assert(kPositionalView<Rec, RecSeen>);
  // A view holding a reference takes no shorter initialiser: still counted.
  static_assert(aggregate_member_count<RecSeen>() == 6);
}

// Where a view disagrees with the list: the first field whose position
// holds a view of another type, else the first field past its members, else
// its first member past the fields.
TEST(RecordViews, DisagreementsAreFoundAtTheirField) {
  struct Case {
    const char* what;
    d::Mismatch got;
    d::Mismatch want;
  };
  const Case cases[] = {
      {"agrees", d::mismatch<Rec, RecParts>(), {}},
      {"lacks fields", d::mismatch<Rec, Short>(), {.lacks = 2}},
      {"out of order", d::mismatch<Rec, Swapped>(), {.not_of = 3}},
      {"member past the fields", d::mismatch<Rec, Longer>(), {.past = 6}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.not_of, c.want.not_of) << c.what;
    EXPECT_EQ(c.got.lacks, c.want.lacks) << c.what;
    EXPECT_EQ(c.got.past, c.want.past) << c.what;
  }
}

TEST(RecordViews, AViewBorrowsEachMember) {
  const Rec rec = full();
  const RecParts v = view_of_record<RecParts>(rec);
  EXPECT_EQ(v.name.data(), rec.name.data());
  EXPECT_EQ(v.items.data(), rec.items.data());
  EXPECT_EQ(v.items.size(), 2u);
  EXPECT_EQ(v.tags, &rec.tags);
  ASSERT_TRUE(v.note.has_value());
  EXPECT_EQ(v.note->data(), rec.note->data());
  EXPECT_EQ(v.limit, &*rec.limit);
  EXPECT_EQ(v.level, 3);

  Rec bare = full();
  bare.note.reset();
  bare.limit.reset();
  const RecParts b = view_of_record<RecParts>(bare);
  EXPECT_FALSE(b.note.has_value());
  EXPECT_EQ(b.limit, nullptr);
}

TEST(RecordViews, ARecordCopiesEachMemberOfAView) {
  const Rec rec = full();
  const Rec from_parts = record_of_view<Rec>(view_of_record<RecParts>(rec));
  const Rec from_seen = record_of_view<Rec>(RecSeen{rec.name, rec.items, rec.tags, rec.note, &*rec.limit, rec.level});
  for (const Rec* r : {&from_parts, &from_seen}) {
    EXPECT_EQ(r->name, "n");
    EXPECT_NE(r->name.data(), rec.name.data());
    EXPECT_EQ(r->items, rec.items);
    EXPECT_EQ(r->tags, rec.tags);
    EXPECT_EQ(r->note, rec.note);
    EXPECT_EQ(r->limit, rec.limit);
    EXPECT_EQ(r->level, 3);
  }
  // Null and absent views leave the members empty.
  RecParts bare;
  bare.name = "m";
  const Rec empty = record_of_view<Rec>(bare);
  EXPECT_EQ(empty.name, "m");
  EXPECT_TRUE(empty.items.empty());
  EXPECT_TRUE(empty.tags.empty());
  EXPECT_FALSE(empty.note.has_value());
  EXPECT_FALSE(empty.limit.has_value());
}

}  // namespace
}  // namespace kestavo::record_views_test
