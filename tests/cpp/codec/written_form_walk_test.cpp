/*
 * Checks the walk that starts at a root record's written form and lists every record that the
 * root's field codecs reach, each only once, in the order first met. It also checks what each
 * field of a form reports: its spec flags, its codec kinds as a flat pre-order list, and the
 * records or names it holds. The fixture records cover self and mutual recursion, hand-written
 * codecs that do or do not declare written_records, a codec derived by inheritance, enum names,
 * maps, JSON arrays and a read default. The helpers names() and field_text() flatten the results
 * into strings, and the assertions compare those strings.
 */
#include "testing/written_form_walk.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "codec/cbor_containers.hpp"
#include "codec/json_containers.hpp"
#include "codec/record.hpp"
#include "support/sorted_map.hpp"

// The walk over fixture records: which records a root reaches, and what
// each field's codec writes and holds.
namespace kestavo::written_form_test {

// The enum codec takes its held names from kColors in array order, so Shelf's color field reports
// "names [red|green]".
enum class Color : std::uint8_t { Red, Green };
inline constexpr std::array<std::string_view, 2> kColors{"red", "green"};

struct Leaf {
  std::string text;
};

// A tree of itself.
struct Tree {
  std::string name;
  std::vector<Tree> children;
};
// Two records holding each other.
struct Ping;
struct Pong {
  std::vector<Ping> pings;
};
struct Ping {
  std::vector<Pong> pongs;
};

// Leaves written by a codec of its own, saying what it writes, or not.
struct LeavesSaid {
  static constexpr std::string_view written_kind = "leaves";
  using written_records = std::tuple<Leaf>;
};
// Without a written_records alias, the walk does not follow this codec, so Root<LeavesUnsaid>
// reaches only Root even though its field stores Leaf values.
struct LeavesUnsaid {
  static constexpr std::string_view written_kind = "leaves";
};
// TextCodec under another name.
struct Label : TextCodec {};

// LeavesCodec is not used in the struct body, only in the RecordFields specialisation, so one
// record shape can test three codecs on the same field.
template <class LeavesCodec>
struct Root {
  std::vector<Leaf> leaves;
};

// Every way a codec's type says what it writes and holds.
struct Shelf {
  std::string label;
  Color color = Color::Red;
  SortedMap<std::string, Leaf> by_name;
  std::vector<Tree> trees;
  std::optional<std::string> note;
  std::vector<Leaf> leaves;
};
// Serves as the default supplier for ReadDefault on Shelf's note field; the walk reports the
// wrapped OptionalCodec's kinds, not anything from this function.
inline std::optional<std::string> no_note() { return std::nullopt; }

}  // namespace kestavo::written_form_test

namespace kestavo {

template <>
struct RecordFields<written_form_test::Leaf> {
  static constexpr auto fields = std::tuple{field<TextCodec>("text", &written_form_test::Leaf::text)};
};
template <>
struct RecordFields<written_form_test::Tree> {
  using Tree = written_form_test::Tree;
  // The children field names Tree through RecordCborCodec<Tree>, which is the self-reference the
  // walk must list only once.
  static constexpr auto fields = std::tuple{
      field<TextCodec>("name", &Tree::name),
      field<ListCodec<RecordCborCodec<Tree>>>("children", &Tree::children),
  };
};
template <>
struct RecordFields<written_form_test::Pong> {
  // Pong names Ping and Ping names Pong, so a walk from either one meets the other, and the walk
  // must stop instead of cycling.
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
template <class LeavesCodec>
struct RecordFields<written_form_test::Root<LeavesCodec>> {
  static constexpr auto fields =
      std::tuple{field<LeavesCodec>("leaves", &written_form_test::Root<LeavesCodec>::leaves)};
};
template <>
struct RecordFields<written_form_test::Shelf> {
  using Shelf = written_form_test::Shelf;
  // Field order fixes the walk order: Shelf first, then Leaf (first met at by_name), then Tree (at
  // trees); the leaves field reaches Leaf again, which is not listed a second time.
  static constexpr auto fields = std::tuple{
      field<written_form_test::Label>("label", &Shelf::label, kRequired),
      field<EnumNameCodec<written_form_test::Color, written_form_test::kColors>>("color", &Shelf::color),
      field<MapCodec<SortedMap<std::string, written_form_test::Leaf>, TextCodec,
                     RecordCborCodec<written_form_test::Leaf>>>("by_name", &Shelf::by_name),
      field<JsonArrayCodec<written_form_test::Tree, RecordJsonCodec<written_form_test::Tree>>>("trees",
                                                                                              &Shelf::trees),
      field<ReadDefault<OptionalCodec<TextCodec>, written_form_test::no_note>>("note", &Shelf::note,
                                                                                kRequiredInArray),
      field<written_form_test::LeavesSaid>("leaves", &Shelf::leaves),
  };
};

template <>
inline constexpr std::string_view kRecordName<written_form_test::Leaf> = "Leaf";
template <>
inline constexpr std::string_view kRecordName<written_form_test::Tree> = "Tree";
template <>
inline constexpr std::string_view kRecordName<written_form_test::Ping> = "Ping";
template <>
inline constexpr std::string_view kRecordName<written_form_test::Pong> = "Pong";
template <class LeavesCodec>
inline constexpr std::string_view kRecordName<written_form_test::Root<LeavesCodec>> = "Root";
template <>
inline constexpr std::string_view kRecordName<written_form_test::Shelf> = "Shelf";

namespace written_form_test {
namespace {

// Turns a walk into its record names, in walk order, so whole sequences can be compared at once.
std::vector<std::string_view> names(const WrittenFormWalk& walk) {
  std::vector<std::string_view> out;
  for (const WrittenForm* form : walk.forms) out.push_back(form->record);
  return out;
}

TEST(WrittenFormWalk, ReachesEachRecordOnceInTheOrderMet) {
  using Names = std::vector<std::string_view>;
  EXPECT_EQ(names(written_form_walk<Shelf>()), (Names{"Shelf", "Leaf", "Tree"}));
  // A record holding itself, or another that holds it back, is met once.
  EXPECT_EQ(names(written_form_walk<Tree>()), Names{"Tree"});
  EXPECT_EQ(names(written_form_walk<Pong>()), (Names{"Pong", "Ping"}));
  // The second entry is the same object as kWrittenForm<Ping>, so the walk points at the shared
  // static forms rather than at copies.
  EXPECT_EQ(written_form_walk<Pong>().forms[1], &kWrittenForm<Ping>);
  // A codec written by hand reaches what it says it writes, and only that.
  EXPECT_EQ(names(written_form_walk<Root<ListCodec<RecordCborCodec<Leaf>>>>()), (Names{"Root", "Leaf"}));
  EXPECT_EQ(names(written_form_walk<Root<LeavesSaid>>()), (Names{"Root", "Leaf"}));
  EXPECT_EQ(names(written_form_walk<Root<LeavesUnsaid>>()), Names{"Root"});
  EXPECT_TRUE(written_form_walk<Shelf>().reaches(kWrittenForm<Tree>));
  EXPECT_FALSE(written_form_walk<Shelf>().reaches(kWrittenForm<Ping>));
}

// A codec's kinds as a tree, "map(text, record)".
std::string kinds_text(std::span<const CodecKind> kinds, std::size_t& at) {
  // The kinds are a pre-order list in which each entry's args counts the subtrees that follow it;
  // at moves past every entry used. For example, [map args 2, text 0, record 0] gives "map(text,
  // record)" and leaves at equal to 3.
  const CodecKind& k = kinds[at++];
  std::string out(k.kind);
  if (k.args == 0) return out;
  for (std::size_t i = 0; i < k.args; ++i) out += (i ? ", " : "(") + kinds_text(kinds, at);
  return out + ")";
}

// A field as the fingerprints read it: presence, kinds, what it holds.
std::string field_text(const WrittenField& field) {
  std::size_t at = 0;
  std::string out = std::string(field.spec.name) + (field.spec.required ? " required" : "") +
                    (field.spec.required_in_array ? " required in array" : "") + ": " +
                    kinds_text(field.kinds, at);
  // Every kind must be used; if an args count is wrong, the tree ends early or late, and this
  // check fails and prints the text.
  EXPECT_EQ(at, field.kinds.size()) << out;
  for (const HeldForm& held : field.held) {
    // A held record prints its name; otherwise the held names print bracketed and joined by "|",
    // as in " [red|green]".
    if (held.record) {
      out += " " + std::string(held.record->record);
    } else {
      for (std::size_t i = 0; i < held.names.size(); ++i) out += (i ? "|" : " [") + std::string(held.names[i]);
      out += "]";
    }
  }
  return out;
}

TEST(WrittenFormWalk, FieldsCarryTheirKindsAndWhatTheyHold) {
  std::vector<std::string> fields;
  // The fields come out in the order RecordFields<Shelf> declares them.
  for (const WrittenField& field : kWrittenForm<Shelf>.fields) fields.push_back(field_text(field));
  EXPECT_EQ(fields, (std::vector<std::string>{
                        // A codec derived from another: its kind.
                        "label required: text",
                        "color: names [red|green]",
                        // Held by the map's type and by its codec: once.
                        "by_name: map(text, record) Leaf",
                        "trees: list(record) Tree",
                        // ReadDefault<C, ...>: C.
                        "note required in array: optional(text)",
                        "leaves: leaves Leaf",
                    }));
}

}  // namespace
}  // namespace written_form_test
}  // namespace kestavo
