/*
 * Checks, at compile time, the digest of each record's written form and the walk that reaches the
 * records it holds. Each `Case` value makes its own `Root<C>` and `Leaf<C>` types. `leaf_fields`
 * and `root_fields` pick their field tuples, and the `RecordFields` specializations hand those
 * tuples to the digest. The first test compares every variant's digest with `kBase` and with each
 * other. The second checks walk counts and order, including the self-holding `Tree` and the
 * mutually holding `Ping` and `Pong`. The third reads the `typeid` pointers a form stores.
 */
#include "codec/written_form_digest.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"

// The digest of a written form over fixture records: each case gives a root
// record and its leaf lists of their own, changed from the base in one way.
namespace kestavo::written_form_test {

// `kColors` and `kHues` differ only in their second name, so `kNamesChanged` alters variant names
// while the enum type and the field stay the same.
enum class Color : std::uint8_t { Red, Green };
inline constexpr std::array<std::string_view, 2> kColors{"red", "green"};
inline constexpr std::array<std::string_view, 2> kHues{"red", "blue"};

// Each enumerator gives a distinct `Root<C>`/`Leaf<C>` type, so every variant gets its own
// `RecordFields` specialization and digest. `kBase` is the reference the others are measured
// against.
enum Case {
  kBase,
  kCodecRenamed,
  kLeavesDeclared,
  kFieldInserted,
  kFieldsSwapped,
  kFieldRenamed,
  kMadeRequired,
  kMadeRequiredInArray,
  kLeafFieldRenamed,
  kLeafFieldInserted,
  kLeafMadeRequired,
  kNamesChanged,
  kLeavesUnsaid,
};

template <Case C>
struct Leaf {
  // Only `kLeafFieldInserted` writes field `c`; every other leaf list leaves it out.
  std::string a;
  std::string b;
  std::string c;
};

template <Case C>
struct Root {
  std::string name;
  std::string note;
  Color color = Color::Red;
  std::vector<Leaf<C>> leaves;
  // Only `kFieldInserted` writes `extra`, placing it between `name` and `note`.
  std::string extra;
};

// TextCodec under another name.
struct Label : TextCodec {};
// Leaves written by hand, saying what it writes, or not.
template <class L>
struct LeavesSaid {
  using written_records = std::tuple<L>;
};
// Declares no `written_records`, so the walk from a root using it stops there: the test expects a
// count of 1 and a moved digest.
struct LeavesUnsaid {};

template <Case C>
constexpr auto leaf_fields() {
  using L = Leaf<C>;
  // Every branch keeps `a` optional and `b` required except the one it changes, so each variant
  // differs from the base list in a single way.
  if constexpr (C == kLeafFieldRenamed) {
    return std::tuple{field<TextCodec>("x", &L::a), field<TextCodec>("b", &L::b, kRequired)};
  } else if constexpr (C == kLeafFieldInserted) {
    return std::tuple{field<TextCodec>("a", &L::a), field<TextCodec>("c", &L::c),
                      field<TextCodec>("b", &L::b, kRequired)};
  } else if constexpr (C == kLeafMadeRequired) {
    return std::tuple{field<TextCodec>("a", &L::a, kRequired), field<TextCodec>("b", &L::b, kRequired)};
  } else {
    return std::tuple{field<TextCodec>("a", &L::a), field<TextCodec>("b", &L::b, kRequired)};
  }
}

template <Case C>
constexpr auto root_fields() {
  using R = Root<C>;
  using Leaves = ListCodec<RecordCborCodec<Leaf<C>>>;
  // Built once and reused in each branch so that a variant swaps, inserts or replaces just one
  // entry of the base tuple.
  constexpr auto name = field<TextCodec>("name", &R::name, kRequired);
  constexpr auto note = field<TextCodec>("note", &R::note);
  constexpr auto color = field<EnumNameCodec<Color, kColors>>("color", &R::color);
  constexpr auto leaves = field<Leaves>("leaves", &R::leaves);
  if constexpr (C == kCodecRenamed) {
    // `Label` only derives from `TextCodec`. The test expects the digest not to move, yet the form
    // still records `typeid(Label)`.
    return std::tuple{field<Label>("name", &R::name, kRequired), note, color, leaves};
  } else if constexpr (C == kLeavesDeclared) {
    // `LeavesSaid<Leaf<C>>` names `Leaf` in `written_records`, so the walk still reaches the leaf
    // and the digest is expected to equal the base.
    return std::tuple{name, note, color, field<LeavesSaid<Leaf<C>>>("leaves", &R::leaves)};
  } else if constexpr (C == kFieldInserted) {
    return std::tuple{name, field<TextCodec>("extra", &R::extra), note, color, leaves};
  } else if constexpr (C == kFieldsSwapped) {
    return std::tuple{note, name, color, leaves};
  } else if constexpr (C == kFieldRenamed) {
    return std::tuple{field<TextCodec>("title", &R::name, kRequired), note, color, leaves};
  } else if constexpr (C == kMadeRequired) {
    return std::tuple{name, field<TextCodec>("note", &R::note, kRequired), color, leaves};
  } else if constexpr (C == kMadeRequiredInArray) {
    // `kRequiredInArray` and `kRequired` must each move the digest and also differ from one
    // another, as the pairwise loop checks.
    return std::tuple{name, field<TextCodec>("note", &R::note, kRequiredInArray), color, leaves};
  } else if constexpr (C == kNamesChanged) {
    return std::tuple{name, note, field<EnumNameCodec<Color, kHues>>("color", &R::color), leaves};
  } else if constexpr (C == kLeavesUnsaid) {
    return std::tuple{name, note, color, field<LeavesUnsaid>("leaves", &R::leaves)};
  } else {
    return std::tuple{name, note, color, leaves};
  }
}

// A tree of itself, and one whose children are texts.
struct Tree {
  std::string name;
  // `children` holds `Tree` itself, so a walk that revisited records would never end; the test
  // expects one entry.
  std::vector<Tree> children;
};
struct Bush {
  std::string name;
  // Same field names as `Tree`, but the children are texts, so any digest difference comes from
  // the held record.
  std::vector<std::string> children;
};
// Two records holding each other.
struct Ping;
struct Pong {
  // `Ping` is only declared here; `std::vector` of an incomplete type is allowed as a member
  // before `Ping` is defined.
  std::vector<Ping> pings;
};
struct Ping {
  std::vector<Pong> pongs;
};

}  // namespace kestavo::written_form_test

namespace kestavo {

template <written_form_test::Case C>
struct RecordFields<written_form_test::Leaf<C>> {
  // Evaluated at compile time; `leaf_fields<C>` returns a different tuple type per branch, which
  // `auto` absorbs.
  static constexpr auto fields = written_form_test::leaf_fields<C>();
};
template <written_form_test::Case C>
struct RecordFields<written_form_test::Root<C>> {
  static constexpr auto fields = written_form_test::root_fields<C>();
};
template <>
struct RecordFields<written_form_test::Tree> {
  using Tree = written_form_test::Tree;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Tree::name),
      field<ListCodec<RecordCborCodec<Tree>>>("children", &Tree::children),
  };
};
template <>
struct RecordFields<written_form_test::Bush> {
  using Bush = written_form_test::Bush;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Bush::name),
      field<ListCodec<TextCodec>>("children", &Bush::children),
  };
};
template <>
struct RecordFields<written_form_test::Pong> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<RecordCborCodec<written_form_test::Ping>>>("pings", &written_form_test::Pong::pings),
  };
};
template <>
struct RecordFields<written_form_test::Ping> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<RecordCborCodec<written_form_test::Pong>>>("pongs", &written_form_test::Ping::pongs),
  };
};

namespace written_form_test {
namespace {

template <Case C>
constexpr std::uint64_t digest = kWrittenFormDigest<Root<C>>;

struct DigestCase {
  const char* change;
  std::uint64_t digest;
  // Whether the change must give a digest different from `kBase`.
  bool moves;
};

// `kBase` is absent, since it is the value every entry is compared against.
const DigestCase kCases[] = {
    {"a field's codec renamed", digest<kCodecRenamed>, false},
    {"the leaves written by a codec that says it writes them", digest<kLeavesDeclared>, false},
    {"a field inserted", digest<kFieldInserted>, true},
    {"two fields swapped", digest<kFieldsSwapped>, true},
    {"a field renamed", digest<kFieldRenamed>, true},
    {"a field made required", digest<kMadeRequired>, true},
    {"a field made required in the array form", digest<kMadeRequiredInArray>, true},
    {"a leaf's field renamed", digest<kLeafFieldRenamed>, true},
    {"a field inserted into the leaf", digest<kLeafFieldInserted>, true},
    {"a leaf's field made required", digest<kLeafMadeRequired>, true},
    {"a variant name changed", digest<kNamesChanged>, true},
    {"the leaves written by a codec that does not say so", digest<kLeavesUnsaid>, true},
};

TEST(WrittenFormDigest, MovesWithNamesOrderPresenceAndHeldRecords) {
  // Compiling this proves the digest is a constant expression.
  static_assert(digest<kBase> == kWrittenFormDigest<Root<kBase>>);
  for (const DigestCase& c : kCases) {
    EXPECT_EQ(c.digest != digest<kBase>, c.moves) << c.change;
  }
  // No two changes give one digest.
  for (const DigestCase& a : kCases) {
    for (const DigestCase& b : kCases) {
      // `&a != &b` skips comparing an entry with itself. Entries with `moves` false are skipped
      // because they equal the base and therefore each other.
      if (&a != &b && a.moves && b.moves) {
        EXPECT_NE(a.digest, b.digest) << a.change << " / " << b.change;
      }
    }
  }
}

TEST(WrittenFormDigest, ReachesEachRecordOnceInTheOrderMet) {
  // A reference to the compile-time walk object; `forms` lists records in the order met, the root
  // first.
  constexpr const WrittenFormWalk& walk = kWrittenFormWalk<Root<kBase>>;
  EXPECT_EQ(walk.count, 2u);
  EXPECT_EQ(walk.forms[0], &kWrittenForm<Root<kBase>>);
  EXPECT_EQ(walk.forms[1], &kWrittenForm<Leaf<kBase>>);
  EXPECT_EQ(kWrittenFormWalk<Root<kLeavesDeclared>>.count, 2u);
  // Without a declared `written_records`, the leaf is never reached.
  EXPECT_EQ(kWrittenFormWalk<Root<kLeavesUnsaid>>.count, 1u);

  // A record holding itself, or another that holds it back, is met once.
  EXPECT_EQ(kWrittenFormWalk<Tree>.count, 1u);
  // The walk from `Ping` meets `Ping` then `Pong`, and stops at `Ping` again; the walk from `Pong`
  // lists them the other way round.
  EXPECT_EQ(kWrittenFormWalk<Ping>.count, 2u);
  EXPECT_EQ(kWrittenFormWalk<Pong>.forms[1], &kWrittenForm<Ping>);
  // Held again, it still counts.
  EXPECT_NE(kWrittenFormDigest<Tree>, kWrittenFormDigest<Bush>);
  // The two walks start at different records, so their digests differ even though they cover the
  // same two forms.
  EXPECT_NE(kWrittenFormDigest<Ping>, kWrittenFormDigest<Pong>);
}

// What a record's fingerprint names: its type and each field's codec type.
TEST(WrittenFormDigest, FormsCarryTheirRecordAndCodecTypes) {
  const WrittenForm& form = kWrittenForm<Root<kCodecRenamed>>;
  EXPECT_EQ(*form.record, typeid(Root<kCodecRenamed>));
  EXPECT_EQ(*form.fields[0].codec, typeid(Label));
  // Index 3 is `leaves`, since the `kCodecRenamed` tuple is `name`, `note`, `color`, `leaves`.
  EXPECT_EQ(*form.fields[3].codec, typeid(ListCodec<RecordCborCodec<Leaf<kCodecRenamed>>>));
  // `held[0]` links a list field to the form of the record its elements use.
  EXPECT_EQ(*form.fields[3].held[0].record->record, typeid(Leaf<kCodecRenamed>));
}

}  // namespace
}  // namespace written_form_test
}  // namespace kestavo
