/*
 * Tests the CBOR codec for the table of port records keyed by path, and the codec for the table of
 * default values. The written form is checked byte for byte and read back into an equal table, and
 * each refusal is pinned to an exact error message. Most tests build variants of a written table
 * by hand and run them through the codec's read, which reads written records in place, and through
 * its general reader. They repeat this across nesting budgets, scratch sizes and source piece
 * sizes, so the two must agree on the value or error, on where they stopped and on the levels
 * left. Record entries are produced in the writer's order, so any single field can be swapped out
 * by its index.
 */
#include "artifact/port_metadata.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "codec/record.hpp"
#include "ir/port_record.hpp"

#include "ir/port_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/piece_source.hpp"
#include "testing/port_test_support.hpp"
#include "testing/reader_agreement.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::entry_hex;
using test::record_hex;

// Adapts the codec's read to the callable shape that read_value, read_error and the agreement
// helpers take.
auto read_table = [](CborReader& r) { return PortMetadataCborCodec::read(r); };
using PortMetadata = PortMetadataMap;

// Hex of the four entries a minimal record needs. record_hex joins these into one map, and that
// map reads back as minimal(), as later tests check.
const std::string& kName = test::kMinimalNameHex;
const std::string& kPath = test::kMinimalPathHex;
const std::string& kDim = test::kMinimalDimHex;
const std::string& kDtype = test::kMinimalDtypeHex;

PortIr minimal() { return test::minimal_port_ir(); }

// The table is written after a separate key text, as it sits inside a larger record. The expected
// bytes are the key, a two-entry map head (A2), then each path and its record as the record codec
// writes it alone.
TEST(PortMetadata, WrittenForm) {
  PortMetadata table;
  table.emplace("Root.b::y", minimal());
  table.emplace("Root.car::speed", test::full_port_ir());
  // Each record's bytes come from the record codec itself, so the expected form does not spell out
  // eleven entries by hand.
  const auto port_hex = [](const PortIr& p) { return write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, p); }); };
  EXPECT_EQ(write_hex([&](CborWriter& w) {
              w.text("port_metadata");
              PortMetadataCborCodec::write(w, table);
            }),
            text_hex("port_metadata") + " A2 " + text_hex("Root.b::y") + " " + port_hex(minimal()) + " " +
                text_hex("Root.car::speed") + " " + port_hex(test::full_port_ir()));
}

TEST(PortMetadata, RoundTrip) {
  PortMetadata table;
  table.emplace("Root.b::y", minimal());
  table.emplace("Root.car::speed", test::full_port_ir());
  const std::string hex = write_hex([&](CborWriter& w) {
    w.text("port_metadata");
    PortMetadataCborCodec::write(w, table);
  });
  // The table itself follows the key.
  const std::string key = text_hex("port_metadata") + " ";
  // Checks that the hex starts with the key text. Only the part after the key is handed to
  // read_value, which expects the map alone.
  ASSERT_EQ(hex.rfind(key, 0), 0u);
  EXPECT_EQ(read_value(hex.substr(key.size()), read_table), table);
}

// The map head declares two entries, but both use the key "p". The reader keeps one row, and that
// row holds the second record, the one with unit "m".
TEST(PortMetadata, ThePathGivenTwiceKeepsTheLaterRecord) {
  PortIr later = minimal();
  // later differs from minimal() only in its unit, so comparing against it shows which of the two
  // records was kept.
  later.port.set_unit("m");
  const std::string table = "A2 " + text_hex("p") + " " + record_hex({kName, kPath, kDim, kDtype}) + " " +
                            text_hex("p") + " " +
                            record_hex({kName, kPath, kDim, kDtype, entry_hex("unit", text_hex("m"))});
  PortMetadata back = read_value(table, read_table);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("p"), later);
}

// A key need not equal the path inside its record. Both rows are kept under their own keys, and
// writing the table back emits those keys as read rather than the records' paths.
TEST(PortMetadata, AKeyOtherThanItsRecordsPathIsWrittenBackAsRead) {
  const std::string record = record_hex({kName, kPath, kDim, kDtype});
  const std::string table = "A2 " + text_hex("Root.b::y") + " " + record + " " + text_hex("p") + " " + record;
  const PortMetadata back = read_value(table, read_table);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at("p"), minimal());
  EXPECT_EQ(back.at("Root.b::y"), minimal());
  const std::string written = write_hex([&](CborWriter& w) { RecordCborCodec<PortIr>::write(w, minimal()); });
  EXPECT_EQ(write_hex([&](CborWriter& w) { PortMetadataCborCodec::write(w, back); }),
            "A2 " + text_hex("Root.b::y") + " " + written + " " + text_hex("p") + " " + written);
}

// The four inputs are a key given as a byte string (41), an empty array, null, and a record given
// as the array 81 01 under key "p".
TEST(PortMetadata, Refusals) {
  EXPECT_EQ(read_error("A1 41 70 " + record_hex({kName, kPath, kDim, kDtype}), read_table),
            semantic("invalid type: bytes, expected string"));
  EXPECT_EQ(read_error("80", read_table), semantic("invalid type: sequence, expected map"));
  EXPECT_EQ(read_error("F6", read_table), semantic("invalid type: null, expected map"));
  EXPECT_EQ(read_error("A1 61 70 81 01", read_table), semantic("invalid type: sequence, expected map"));
}

// ---- Records read in place, and every other form the general way ----------------

auto read_general = [](CborReader& r) { return PortMetadataCborCodec::read_general(r); };

// The table written again, or the error; where the reader stopped and the
// levels it holds.
template <class Read>
std::string outcome(CborReader& r, Read&& read) {
  // Read errors are returned in v rather than thrown, so every input produces a string that can be
  // compared.
  auto v = read(r);
  // The stop position and the remaining nesting budget go into the string, so two readers that
  // produce equal values must also have consumed equally and hold the same depth.
  const std::string at = " @" + std::to_string(r.position()) + " levels " + std::to_string(r.budget_left());
  if (!v.ok()) return v.error().debug() + at;
  // A successful table is written out again, so two outcomes are compared as bytes.
  return write_hex([&](CborWriter& w) { PortMetadataCborCodec::write(w, *v); }) + at;
}

// The codec's outcome equals the general reader's over the whole buffer,
// in pieces of every size that splits the fast forms, and with small
// nesting budgets and scratch areas.
void expect_as_general(const std::string& hex, const std::string& name) {
  // Each setting builds two readers over the same bytes with the same budget and scratch, so the
  // read function is the only difference. Budgets of 1 to 3 end the read at the table, record and
  // field levels. Scratch sizes of 4, 12 and 13 are far below the 4096 used in the other rows.
  const std::string doc = hex_to_bytes(hex);
  for (const auto& [budget, scratch] : {std::pair<std::uint32_t, std::size_t>{CborReader::kDefaultNestingBudget, 4096},
                                       {1, 4096}, {2, 4096}, {3, 4096}, {2048, 12}, {2048, 13}, {2048, 4}}) {
    CborReader fast(doc, budget, scratch);
    CborReader general(doc, budget, scratch);
    EXPECT_EQ(outcome(fast, read_table), outcome(general, read_general))
        << name << " budget " << budget << " scratch " << scratch;
  }
  // PieceSource hands the document over in chunks of this size, so heads, keys and texts fall
  // across chunk boundaries. A size of 1 splits every multi-byte item.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    // Each reader gets its own source, because a source is consumed as it is read.
    PieceSource fast_source(doc, piece);
    PieceSource general_source(doc, piece);
    CborReader fast(fast_source);
    CborReader general(general_source);
    EXPECT_EQ(outcome(fast, read_table), outcome(general, read_general)) << name << " in pieces of " << piece;
  }
}

// Writes one value with the given codec, so an entry's value is built in exactly the form the
// writer uses.
template <class Codec, class V>
std::string value_hex(const V& v) {
  return write_hex([&](CborWriter& w) { Codec::write(w, v); });
}

// The eleven entries of a record as the writer puts them.
std::vector<std::string> written_entries(const PortIr& p) {
  // The order here fixes the indexes that with_value and field_as use: 0 name, 1 path, 2 dim, 3
  // dtype, 4 description, 5 unit, 6 expr, 7 expr_id, 8 signal_kind, 9 default_value, 10 manifold.
  // Optional fields go through their optional codecs, so an absent value appears in its written
  // null form.
  return {entry_hex("name", text_hex(p.port.name)),
          entry_hex("path", text_hex(p.port.path)),
          entry_hex("dim", value_hex<DimListCodec>(p.port.dim)),
          entry_hex("dtype", value_hex<DTypeCodec>(p.port.dtype)),
          entry_hex("description", text_hex(p.port.description())),
          entry_hex("unit", text_hex(p.port.unit())),
          entry_hex("expr", value_hex<OptionalCodec<ExprCodec>>(p.expr)),
          entry_hex("expr_id", value_hex<OptionalCodec<TextCodec>>(p.expr_id.as_optional())),
          entry_hex("signal_kind", value_hex<OptionalCodec<SignalKindCodec>>(p.signal_kind)),
          entry_hex("default_value", value_hex<OptionalJsonValueCodec>(p.default_value.as_optional())),
          entry_hex("manifold", value_hex<OptionalCodec<ManifoldCodec>>(p.manifold))};
}

std::string map_of(const std::vector<std::string>& entries) {
  // 0xA0 plus the count is a definite map head with the count in its low five bits, which holds
  // only for 0 to 23 entries. For example, eleven entries give 0xAB. The cut-short cases reuse
  // that AB head and then supply fewer entries.
  std::string out = bytes_to_hex(std::string(1, static_cast<char>(0xA0 + entries.size())));
  for (const std::string& e : entries) out += " " + e;
  return out;
}

// The written entries with entry i's value replaced.
std::vector<std::string> with_value(std::vector<std::string> entries, std::size_t i, std::string_view key,
                                    const std::string& value_hex) {
  // entries is taken by value, so the caller's vector stays unchanged and can serve several cases.
  entries[i] = entry_hex(key, value_hex);
  return entries;
}

TEST(PortMetadata, WrittenRecordsAreReadInPlace) {
  // Every field distinct and not its default; texts beyond one-byte heads
  // and beyond ASCII; a key that is not the record's path.
  PortIr full = test::full_port_ir();
  // Three hundred bytes plus a two-byte UTF-8 character push the description's length past 255,
  // which needs a two-byte length head. The name also carries non-ASCII text.
  full.port.set_description(std::string(300, 'd') + "\xC3\xA9");
  full.port.name = "vitesse \xC3\xA0 l'avant";
  PortIr other = minimal();
  // 70000 and 5000000000 need four-byte and eight-byte integer heads in the shape.
  other.port.dim = Dimension::matrix(70000, 5000000000);
  other.signal_kind = SignalKind::Param;
  other.default_value = JsonValue(2.5);
  PortMetadata table;
  // Rows are added with push_back and then order_rows is called before the table is written or
  // compared, as every push_back test here does.
  table.push_back("Root.car::speed", full);
  table.push_back("Root.b::y", minimal());
  table.push_back("elsewhere", other);
  table.order_rows();
  const std::string hex = write_hex([&](CborWriter& w) { PortMetadataCborCodec::write(w, table); });
  // A straight read of the whole buffer comes first. The loop then repeats the read with one-byte
  // pieces, three-byte pieces and a single 4096-byte piece.
  EXPECT_EQ(read_value(hex, read_table), table);
  const std::string doc = hex_to_bytes(hex);
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    PieceSource source(doc, piece);
    CborReader r(source);
    const CborResult<PortMetadata> back = PortMetadataCborCodec::read(r);
    ASSERT_TRUE(back.ok()) << back.error().debug();
    EXPECT_EQ(*back, table) << piece;
  }
  expect_as_general(hex, "written");
}

TEST(PortMetadata, ATableBeyondOneReservationIsReadWhole) {
  // More records than one reservation's cap holds, the last path given
  // twice: the room is reserved again as it fills, within the read's budget.
  PortMetadata table;
  PortIr port = minimal();
  // The callback writes record i under the helper's key and mirrors it into table, so the expected
  // table is built from the same keys as the document, including the repeated last path.
  const auto [doc, n] = map_beyond_one_reservation(
      PortMetadata::kRowSize, [&](CborWriter& w, std::size_t i, const std::string& key) {
        port.port.path = key;
        // The unit is the record's index, so the two records written for the repeated path differ
        // and the one kept can be told apart.
        port.port.set_unit(std::to_string(i));
        RecordCborCodec<PortIr>::write(w, port);
        table.push_back(key, port);
      });
  table.order_rows();
  // The count n reported by the helper must match the expected table's row count once order_rows
  // has run.
  ASSERT_EQ(table.size(), n);
  for (bool in_place : {false, true}) {
    // The document is read with both values of PieceSource's third flag, each with 4096-byte
    // pieces.
    PieceSource source(doc, 4096, in_place);
    CborReader r(source);
    const CborResult<PortMetadata> back = PortMetadataCborCodec::read(r);
    ASSERT_TRUE(back.ok()) << back.error().debug();
    EXPECT_EQ(*back, table);
    expect_reserved_within_budget(r);
  }
}

// The texts' room is taken from the first record for all the rest: records
// far longer or shorter than the first, a first without any text, a table
// of one, each read whole, in place and in one-byte pieces.
TEST(PortMetadata, RecordsUnlikeTheFirstAreReadWhole) {
  const struct {
    const char* name;
    // A value of 0 makes the record's key, path, name, unit and description all empty.
    std::vector<std::size_t> unit_bytes;  // per record; 0: every text empty
  } cases[] = {
      {"first shorter", {1, 3000, 3000, 3000}},
      {"first longer", {3000, 1, 1, 1, 1, 1}},
      {"first without texts", {0, 40, 40}},
      {"one record", {20}},
  };
  for (const auto& c : cases) {
    PortMetadata table;
    for (std::size_t i = 0; i < c.unit_bytes.size(); ++i) {
      PortIr port = minimal();
      const std::size_t n = c.unit_bytes[i];
      // Each nonzero case gets a distinct key per record, so no rows collapse. Only records with 0
      // share the empty key.
      const std::string key = n == 0 ? std::string() : "Root.b" + std::to_string(i) + "::y";
      port.port.path = key;
      port.port.name = n == 0 ? "" : "y" + std::to_string(i);
      // The unit has n copies of a letter that shifts with the record index, for example 'a' for
      // the first and 'b' for the second.
      port.port.set_unit(std::string(n, static_cast<char>('a' + i)));
      // The description is half the unit's length. For example, 3000 gives 1500 bytes, while 1
      // gives 0, so the short records in "first longer" carry an empty description.
      port.port.set_description(n == 0 ? std::string() : std::string(n / 2, 'd'));
      table.push_back(key, port);
    }
    table.order_rows();
    ASSERT_EQ(table.size(), c.unit_bytes.size()) << c.name;
    const std::string hex = write_hex([&](CborWriter& w) { PortMetadataCborCodec::write(w, table); });
    EXPECT_EQ(read_value(hex, read_table), table) << c.name;
    const std::string doc = hex_to_bytes(hex);
    // Only one-byte pieces are used here, which split every text across reads.
    PieceSource source(doc, 1);
    CborReader r(source);
    const CborResult<PortMetadata> back = PortMetadataCborCodec::read(r);
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().debug();
    EXPECT_EQ(*back, table) << c.name;
    expect_reserved_within_budget(r);
    expect_as_general(hex, c.name);
  }
}

TEST(PortMetadata, OtherFormsReadAsTheGeneralReaderReadsThem) {
  // full has every field set, and least is the minimal record, whose optional fields are written
  // as nulls.
  const std::vector<std::string> full = written_entries(test::full_port_ir());
  const std::vector<std::string> least = written_entries(minimal());
  const std::string key = text_hex("Root.car::speed") + " ";
  std::vector<std::string> swapped = full;
  // Path comes before name, so the record no longer matches the written field order.
  std::swap(swapped[0], swapped[1]);
  std::vector<std::string> unknown = full;
  // An unknown field "zz" is placed before unit, at index 5.
  unknown.insert(unknown.begin() + 5, entry_hex("zz", "01"));
  std::vector<std::string> twice = full;
  // The description entry is replaced by a second "name" entry, so name appears twice and
  // description is absent.
  twice[4] = entry_hex("name", text_hex("again"));
  std::vector<std::string> long_name = full;
  // The field name "name" is given with a two-byte text head (78 04) instead of the one-byte head
  // the writer uses.
  long_name[0] = "78 04 " + bytes_to_hex("name") + " " + text_hex("speed");
  // BF opens an indefinite-length map and FF closes it.
  std::string indefinite = "BF";
  for (const std::string& e : full) indefinite += " " + e;
  indefinite += " FF";
  // The table of one record, the written one with field i's value replaced.
  const auto field_as = [&](std::size_t i, std::string_view field, const std::string& value_hex) {
    // Builds a table of one record under key, with field i's value replaced and every other entry
    // as written.
    return "A1 " + key + map_of(with_value(full, i, field, value_hex));
  };
  // The cases mix accepted and refused inputs. expect_as_general checks only that the fast and
  // general readers agree on each one, including the error, stop position and remaining budget.
  const struct {
    const char* name;
    std::string table;
  } cases[] = {
      {"as written", "A1 " + key + map_of(full)},
      {"nulls as written", "A1 " + key + map_of(least)},
      {"two records", "A2 " + key + map_of(full) + " " + text_hex("p") + " " + map_of(least)},
      {"the least after the full", "A2 " + text_hex("p") + " " + map_of(full) + " " + key + map_of(least)},
      {"one read the general way between two",
       "A3 " + key + map_of(full) + " " + text_hex("q") + " " + map_of(swapped) + " " + text_hex("r") + " " +
           map_of(least)},
      {"undefined for null", "A1 " + key + map_of(with_value(least, 6, "expr", "F7"))},
      {"fields swapped", "A1 " + key + map_of(swapped)},
      {"an unknown field", "A1 " + key + map_of(unknown)},
      {"a field twice", "A1 " + key + map_of(twice)},
      {"required fields only", "A1 " + key + record_hex({kName, kPath, kDim, kDtype})},
      {"a required field missing", "A1 " + key + record_hex({kName, kPath, kDim})},
      {"an indefinite record", "A1 " + key + indefinite},
      {"a tagged record", "A1 " + key + "D8 2A " + map_of(full)},
      {"an indefinite table", "BF " + key + map_of(full) + " FF"},
      {"a key in two-byte form", "A1 78 01 70 " + map_of(full)},
      {"a key in chunks", "A1 7F 61 70 61 71 FF " + map_of(full)},
      {"a tagged key", "A1 C6 61 70 " + map_of(full)},
      {"a key as bytes", "A1 41 70 " + map_of(full)},
      {"a key not UTF-8", "A1 62 C3 28 " + map_of(full)},
      {"a field name in two-byte form", "A1 " + key + map_of(long_name)},
      {"a name not UTF-8", field_as(0, "name", "62 C3 28")},
      {"a name in chunks", field_as(0, "name", "7F 61 61 61 62 FF")},
      {"a tagged name", field_as(0, "name", "C6 61 61")},
      {"a name as bytes", field_as(0, "name", "41 61")},
      {"a path in four-byte form", field_as(1, "path", "7A 00 00 00 01 70")},
      {"a path cut short", "A1 " + key + "AB " + full[0] + " " + text_hex("path") + " 79 01 00 61"},
      {"a scalar shape []", field_as(2, "dim", "80")},
      {"a scalar shape [1]", field_as(2, "dim", "81 01")},
      {"a shape of three", field_as(2, "dim", "83 01 02 03")},
      {"a shape in bytes", field_as(2, "dim", "42 02 03")},
      {"a shape with wide heads", field_as(2, "dim", "82 1B 00 00 00 01 00 00 00 00 19 01 00")},
      {"a shape negative", field_as(2, "dim", "81 20")},
      {"a shape with a bignum", field_as(2, "dim", "81 C2 41 05")},
      {"a shape indefinite", field_as(2, "dim", "9F 04 FF")},
      {"a dtype unknown", field_as(3, "dtype", text_hex("float"))},
      {"a dtype as a map", field_as(3, "dtype", "A1 " + text_hex("Bool") + " F6")},
      {"a description not UTF-8", field_as(4, "description", "61 FF")},
      {"a unit absent", field_as(5, "unit", "F6")},
      {"an expression refused", field_as(6, "expr", "01")},
      {"an expression id as bytes", field_as(7, "expr_id", "41 61")},
      {"an expression id in chunks", field_as(7, "expr_id", "7F 61 61 FF")},
      {"a kind unknown", field_as(8, "signal_kind", text_hex("nothing"))},
      {"a kind as a map", field_as(8, "signal_kind", "A1 " + text_hex("param") + " F6")},
      {"a default NaN", field_as(9, "default_value", "F9 7E 00")},
      {"a default undefined", field_as(9, "default_value", "F7")},
      {"a default small", field_as(9, "default_value", "07")},
      {"a default in two bytes", field_as(9, "default_value", "19 01 00")},
      {"a default in eight bytes", field_as(9, "default_value", "1B 00 00 00 01 00 00 00 02")},
      {"a default in a wide head for a small value", field_as(9, "default_value", "18 05")},
      {"a default negative", field_as(9, "default_value", "38 63")},
      {"a default single", field_as(9, "default_value", "FA 3F C0 00 00")},
      {"a default double", field_as(9, "default_value", "FB 40 09 21 FB 54 44 2D 18")},
      {"a default infinite single", field_as(9, "default_value", "FA 7F 80 00 00")},
      {"a default true", field_as(9, "default_value", "F5")},
      {"a default text", field_as(9, "default_value", text_hex("two"))},
      {"a default half cut short", "A1 " + key + "AB " + full[0] + " " + full[1] + " " + full[2] + " " + full[3] +
                                       " " + full[4] + " " + full[5] + " " + full[6] + " " + full[7] + " " + full[8] +
                                       " " + text_hex("default_value") + " F9 3E"},
      {"a kind undefined", field_as(8, "signal_kind", "F7")},
      {"a kind in two-byte form", field_as(8, "signal_kind", "78 05 " + bytes_to_hex("param"))},
      {"a manifold undefined", field_as(10, "manifold", "F7")},
      {"a manifold tagged", field_as(10, "manifold", "C6 " + text_hex("SO3"))},
      {"an expression undefined", field_as(6, "expr", "F7")},
      {"an expression id in two-byte form", field_as(7, "expr_id", "78 02 61 62")},
      {"an expression id null in two-byte form", field_as(7, "expr_id", "F8 16")},
      {"a default refused", field_as(9, "default_value", "40")},
      {"a manifold unknown", field_as(10, "manifold", text_hex("Torus"))},
      {"a manifold as a map", field_as(10, "manifold", "A1 " + text_hex("SO3") + " F6")},
      {"a record cut short", "A1 " + key + "AB " + full[0] + " " + full[1]},
      {"a table cut short", "A2 " + key + map_of(full)},
  };
  // Each case's name is passed along so a failure names its input.
  for (const auto& c : cases) expect_as_general(c.table, c.name);
}

// Adapts the default-value codec's read to the callable shape read_value and read_error take.
auto read_defaults = [](CborReader& r) { return DefaultValuesCborCodec::read(r); };

TEST(DefaultValues, WrittenFormAndReadBack) {
  DefaultValueMap table;
  table.emplace("a", JsonValue(std::uint64_t{2}));
  table.emplace("b", JsonValue(2.0));
  JsonValue::Object obj;
  obj.emplace("b", JsonValue(std::uint64_t{1}));
  obj.emplace("a", JsonValue(std::uint64_t{2}));
  table.emplace("c", JsonValue(std::move(obj)));
  table.emplace("d", JsonValue(std::numeric_limits<std::uint64_t>::max()));
  table.emplace("e", JsonValue(std::numeric_limits<std::int64_t>::min()));
  table.emplace("f", JsonValue());
  const std::string hex = write_hex([&](CborWriter& w) { DefaultValuesCborCodec::write(w, table); });
  // The double 2.0 is written in half precision (F9), while the unsigned 2 stays an integer. The
  // nested object's keys come out as a then b, although b was inserted first. The largest u64 uses
  // the eight-byte unsigned head 1B, and the smallest i64 uses the negative head 3B.
  EXPECT_EQ(hex, "A6 61 61 02 61 62 F9 40 00 61 63 A2 61 61 02 61 62 01 61 64 1B FF FF FF FF FF FF FF FF 61 65 3B 7F "
                 "FF FF FF FF FF FF FF 61 66 F6");
  EXPECT_EQ(read_value(hex, read_defaults), table);
  // An empty table is written as an empty map (A0) after its key.
  EXPECT_EQ(write_hex([&](CborWriter& w) {
              w.text("param_defaults");
              DefaultValuesCborCodec::write(w, DefaultValueMap());
            }),
            text_hex("param_defaults") + " A0");
  // Writing the same table a second time gives identical bytes.
  EXPECT_EQ(write_hex([&](CborWriter& w) { DefaultValuesCborCodec::write(w, table); }), hex);
}

TEST(DefaultValues, ReadingForms) {
  // NaN and infinity read as null, so does undefined; the later of two equal paths wins; keys in chunks.
  const DefaultValueMap back = read_value(
      "BF 61 61 F9 7E 00 61 62 F9 7C 00 61 63 F7 7F 61 64 FF 01 61 64 02 FF", read_defaults);
  DefaultValueMap expected;
  expected.emplace("a", JsonValue());
  expected.emplace("b", JsonValue());
  expected.emplace("c", JsonValue());
  expected.emplace("d", JsonValue(std::uint64_t{2}));
  EXPECT_EQ(back, expected);
  // C3 tags a negative bignum. Its bytes 01 00 give 256, so the value is -1 - 256 = -257, read as
  // a signed integer.
  EXPECT_EQ(read_value("A1 61 61 C3 42 01 00", read_defaults).at("a"), JsonValue(std::int64_t{-257}));
}

TEST(DefaultValues, Refusals) {
  // The first input is the negative integer -1 - 2^63, one below the smallest i64. The others are
  // a byte string, a tagged text, the simple value F0, a nested map with an integer key, a
  // byte-string table key, null and an array.
  const std::pair<std::string, std::string> cases[] = {
      {"A1 61 61 3B 80 00 00 00 00 00 00 00", "JSON number out of range"},
      {"A1 61 61 40", "invalid type: byte array, expected any valid JSON value"},
      {"A1 61 61 C0 61 78", "invalid type: enum, expected any valid JSON value"},
      {"A1 61 61 F0", "invalid type: simple, expected known simple value"},
      {"A1 61 61 A1 01 F5", "invalid type: integer `1`, expected string"},
      {"A1 41 61 01", "invalid type: bytes, expected string"},
      {"F6", "invalid type: null, expected map"},
      {"80", "invalid type: sequence, expected map"},
  };
  for (const auto& [hex, error] : cases) EXPECT_EQ(read_error(hex, read_defaults), semantic(error)) << hex;
}

// The table read record by record in place and through the general record
// reader: the same outcome on every changed form of a written table.
TEST(PortMetadata, FastFirstAndGeneralReadersAgreeOnEveryForm) {
  PortMetadata table;
  table.emplace("Root.b::y", minimal());
  table.emplace("Root.car::speed", test::full_port_ir());
  const std::string bytes = hex_to_bytes(write_hex([&](CborWriter& w) { PortMetadataCborCodec::write(w, table); }));
  // The helper derives altered forms from the written bytes and checks that the two read functions
  // agree on each of them.
  expect_readers_agree_on_every_form<PortMetadata>(bytes, read_table, read_general);
}

}  // namespace
}  // namespace kestavo
