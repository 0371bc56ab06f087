/*
 * Tests the CBOR form of a block interface, which is five port maps (inputs, outputs, states,
 * discrete states, params), across three readers: the general record codec, the compact
 * BlockInterfaces store taking the written form in place, and read_row, which tries the in-place
 * take first and otherwise reads the general way. Hex helpers build the expected bytes field by
 * field, and read_value and read_error decode them through a reader callable. The later tests
 * require the store's reading to match the general reader's outcome on every changed form,
 * including where the reader stopped and how much nesting budget it holds. When the in-place take
 * declines, the reader must be left exactly where it began.
 */
#include "ir/block_interface.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ir/system_ir.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/contains.hpp"
#include "testing/piece_source.hpp"
#include "testing/port_test_support.hpp"
#include "testing/reader_agreement.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::entry_hex;
using test::record_hex;

// As the plan writes it: a row of the compact store, by the general writer.
std::string iface_hex(const BlockInterface& i) {
  // The value goes into a one-row store and is written from that row, so these are the stored
  // form's bytes. RowsWriteAsTheirValues checks that they equal the value codec's bytes.
  const BlockInterfaces stored = {i};
  return write_hex([&](CborWriter& w) { write_record_cbor(w, stored[0]); });
}

// As the plan reads it: into the compact store, in its written form
// straight in, else the general way.
CborResult<BlockInterface> read_stored(CborReader& r) {
  // read_row appends the interface it reads as a new row. The store starts empty, so on success
  // the read interface is row 0.
  BlockInterfaces stored;
  // A read error returns here, before row 0 is touched, so failures never index an empty store.
  KS_TRY_VOID(read_row(r, stored));
  // owned() copies the row out as a standalone BlockInterface, so the result outlives the local
  // store.
  return stored[0].owned();
}
// The general reader alone.
CborResult<BlockInterface> read_general(CborReader& r) { return RecordCborCodec<BlockInterface>::read(r); }
// The written form alone: straight into the store, or declined.
std::optional<BlockInterface> take_stored(CborReader& r) {
  BlockInterfaces stored;
  // take_written returns false when the bytes are not in the exact written form. taken_as_general
  // checks that the reader is then untouched.
  if (!stored.take_written(r)) return std::nullopt;
  return stored[0].owned();
}

// read_value and read_error take a reader callable, so the function is wrapped in a lambda.
auto read_iface = [](CborReader& r) { return read_stored(r); };

// The five port maps of an interface, each from its hex.
std::string iface(const std::string& inputs, const std::string& outputs, const std::string& states,
                  const std::string& discrete_states, const std::string& params) {
  // The sections are listed in the order the writer emits them, as the pinned bytes in
  // BlockWithoutPorts show: inputs, outputs, states, discrete_states, params.
  return record_hex({entry_hex("inputs", inputs), entry_hex("outputs", outputs), entry_hex("states", states),
                     entry_hex("discrete_states", discrete_states), entry_hex("params", params)});
}

const std::string kVector3 = "A1 66 56 65 63 74 6F 72 03";  // {"Vector": 3}

// Entry "u": Vector(3), Float, unit "m", no description.
std::string common(const std::string& name = text_hex("u")) {
  // These five fields are a whole input entry, hence the "A5" head in input_entry. Output and
  // param entries add a sixth field (source or default) and use "A6". The description is written
  // as an empty text, "60".
  return entry_hex("name", name) + " " + entry_hex("dim", kVector3) + " " + entry_hex("dtype", text_hex("Float")) +
         " " + entry_hex("unit", text_hex("m")) + " " + entry_hex("description", "60");
}
std::string input_entry() { return "A5 " + common(); }
std::string output_entry(const std::string& source) { return "A6 " + common() + " " + entry_hex("source", source); }
std::string param_entry(const std::string& default_hex) {
  return "A6 " + common() + " " + entry_hex("default", default_hex);
}

TEST(BlockInterfaceCbor, InputEntryBytes) {
  BlockInterface i;
  i.inputs.emplace("u", InputSpec{.port = {.name = "u",
                                           .dim = Dimension::vector(3),
                                           .dtype = DType::Float,
                                           .unit = "m"}});
  // Pins the exact bytes of input_entry, so every later case built from it rests on a checked
  // base.
  EXPECT_EQ(input_entry(),
            "A5 64 6E 61 6D 65 61 75 63 64 69 6D A1 66 56 65 63 74 6F 72 03 65 64 74 79 70 65 65 46 6C 6F 61 74 "
            "64 75 6E 69 74 61 6D 6B 64 65 73 63 72 69 70 74 69 6F 6E 60");
  // The four other sections are written as empty maps, "A0", rather than being left out.
  EXPECT_EQ(iface_hex(i), iface("A1 " + text_hex("u") + " " + input_entry(), "A0", "A0", "A0", "A0"));
}

// The first two forms are the plain text the writer produces. The tagged, two-byte-length and
// chunked forms must reach the same enum through the general path.
TEST(BlockInterfaceCbor, OutputSourcesInEveryTextForm) {
  // Matched in place as written; tagged, longer heads and chunks the general way.
  const std::pair<std::string, OutputSource> cases[] = {
      {text_hex("input"), OutputSource::Input},
      {text_hex("state"), OutputSource::State},
      {"C6 " + text_hex("input"), OutputSource::Input},
      {"78 05 " + bytes_to_hex("state"), OutputSource::State},
      {"7F 62 69 6E 63 70 75 74 FF", OutputSource::Input},
  };
  for (const auto& [source, expected] : cases) {
    // The source form varies only inside one output entry, so any difference in the result comes
    // from reading that field.
    const BlockInterface back =
        read_value(iface("A0", "A1 " + text_hex("y") + " " + output_entry(source), "A0", "A0", "A0"), read_iface);
    // ASSERT ends the iteration before begin() is dereferenced when the map came back empty.
    ASSERT_EQ(back.outputs.size(), 1u) << source;
    EXPECT_EQ(back.outputs.begin()->second.source, expected) << source;
  }
}

TEST(BlockInterfaceCbor, BlockWithoutPorts) {
  // An interface with no ports still writes all five sections, each as an empty map.
  const std::string hex = iface_hex(BlockInterface{});
  EXPECT_EQ(hex, "A5 66 69 6E 70 75 74 73 A0 67 6F 75 74 70 75 74 73 A0 66 73 74 61 74 65 73 A0 "
                 "6F 64 69 73 63 72 65 74 65 5F 73 74 61 74 65 73 A0 66 70 61 72 61 6D 73 A0");
  // Reading the bytes back gives the default value, so empty sections read as empty maps rather
  // than failing.
  EXPECT_EQ(read_value(hex, read_iface), BlockInterface{});
}

// Every kind of entry with fields distinct from their defaults; keys that
// differ from the names; Vector(1) stays Vector(1).
BlockInterface full_interface() {
  // full_interface mixes keys equal to and apart from their names, plus edge shapes such as
  // Vector(0), Vector(1) and Matrix(1,1). A reader that folded these into one another would fail
  // WriteThenRead.
  BlockInterface i;
  i.inputs.emplace("in_key", InputSpec{.port = {.name = "u",
                                                .dim = Dimension::vector(1),
                                                .dtype = DType::Bool,
                                                .unit = "m",
                                                .description = "input u"}});
  i.inputs.emplace("v", InputSpec{.port = {.name = "v", .dim = Dimension::scalar(), .dtype = DType::Float}});
  i.outputs.emplace("y", OutputSpec{.port = {.name = "y",
                                             .dim = Dimension::matrix(2, 3),
                                             .dtype = DType::Bool,
                                             .unit = "N",
                                             .description = "out"},
                                    .source = OutputSource::Input});
  i.outputs.emplace("z", OutputSpec{.port = {.name = "z",
                                             .dim = Dimension::vector(0),
                                             .dtype = DType::Float},
                                    .source = OutputSource::State});
  i.states.emplace("q", StateSpec{.port = {.name = "q",
                                           .dim = Dimension::vector(4),
                                           .dtype = DType::Bool,
                                           .unit = "rad",
                                           .description = "attitude"},
                                  .manifold = Manifold::SO3});
  i.discrete_states.emplace("n", DiscreteStateSpec{.port = {.name = "n",
                                                            .dim = Dimension::matrix(1, 1),
                                                            .dtype = DType::Bool,
                                                            .unit = "count",
                                                            .description = "steps"}});
  i.params.emplace("k", ParamSpec{.port = {.name = "k",
                                           .dim = Dimension::vector(2),
                                           .dtype = DType::Bool,
                                           .unit = "kg",
                                           .description = "mass"},
                                  .default_value = JsonValue(JsonValue::Object{{"b", JsonValue(0.5)}, {"a", JsonValue(-3)}})});
  // "p" has no default. WriteThenRead expects its entry to carry a default field written as null
  // ("F6").
  i.params.emplace("p", ParamSpec{.port = {.name = "p", .dim = Dimension::scalar(), .dtype = DType::Float}});
  return i;
}

TEST(BlockInterfaceCbor, WriteThenRead) {
  const BlockInterface i = full_interface();
  const std::string hex = iface_hex(i);
  // The round trip is checked both ways: reading returns the value, and writing the read value
  // gives identical bytes.
  EXPECT_EQ(read_value(hex, read_iface), i);
  EXPECT_EQ(iface_hex(read_value(hex, read_iface)), hex);
  // The fields of each record in declaration order, under their own keys.
  const std::string parts[] = {
      text_hex("y") + " A6 " + entry_hex("name", text_hex("y")) + " " +
          entry_hex("dim", "A1 66 4D 61 74 72 69 78 82 02 03") + " " + entry_hex("dtype", text_hex("Bool")) + " " +
          entry_hex("unit", text_hex("N")) + " " + entry_hex("description", text_hex("out")) + " " +
          entry_hex("source", text_hex("input")),
      entry_hex("manifold", text_hex("SO3")),
      entry_hex("default", "A2 61 61 22 61 62 F9 38 00") + " " + text_hex("p"),
      entry_hex("default", "F6"),
      text_hex("in_key") + " A5 " + entry_hex("name", text_hex("u")) + " " +
          entry_hex("dim", "A1 66 56 65 63 74 6F 72 01"),
  };
  // Substring checks pin field order inside records and the exact encoding of shapes, enums and
  // defaults without restating the whole document.
  for (const std::string& part : parts) EXPECT_TRUE(test::contains(hex, part));

  // A null default reads as none, as does a missing one.
  BlockInterface null_default;
  null_default.params.emplace("k", ParamSpec{.port = {.name = "u",
                                                      .dim = Dimension::vector(3),
                                                      .dtype = DType::Float,
                                                      .unit = "m"},
                                             .default_value = JsonValue()});
  BlockInterface no_default = null_default;
  // The two interfaces differ only in whether the default is an explicit null JsonValue or absent.
  no_default.params.at("k").default_value.reset();
  // Both write the same bytes, so the written form cannot tell a null default from none.
  EXPECT_EQ(iface_hex(null_default), iface_hex(no_default));
  // Reading then gives no default, so a null default does not survive a round trip as a null
  // JsonValue.
  EXPECT_EQ(read_value(iface_hex(null_default), read_iface), no_default);
}

// An entry keeps a name of its own apart from its key (the port path is not
// part of an entry): every kind, every field distinct and non-default, texts
// past the inline length.
TEST(BlockInterfaceCbor, EveryKindNamedApartFromItsKey) {
  // Every text is derived from the kind, so each field of each entry is distinct and a swapped
  // field shows up as a mismatch.
  auto port = [](const std::string& kind, Dimension dim) {
    return EntryPort{.name = kind + "_name_declared",
                     .dim = dim,
                     .dtype = DType::Bool,
                     .unit = kind + "_unit_written",
                     .description = kind + " described at len"};
  };
  BlockInterface i;
  i.inputs.emplace("input_key_of_length", InputSpec{.port = port("input", Dimension::vector(5))});
  i.outputs.emplace("output_key_of_length",
                    OutputSpec{.port = port("output", Dimension::matrix(3, 2)), .source = OutputSource::Input});
  i.states.emplace("state_key_of_length",
                   StateSpec{.port = port("state", Dimension::vector(4)), .manifold = Manifold::SO3});
  i.discrete_states.emplace("dstate_key_of_length",
                            DiscreteStateSpec{.port = port("dstate", Dimension::matrix(2, 7))});
  i.params.emplace("param_key_of_length",
                   ParamSpec{.port = port("param", Dimension::vector(6)), .default_value = JsonValue("seven")});
  const std::string hex = iface_hex(i);
  EXPECT_EQ(read_value(hex, read_iface), i);
  EXPECT_EQ(iface_hex(read_value(hex, read_iface)), hex);
  for (const char* kind : {"input", "output", "state", "dstate", "param"}) {
    const std::string k = kind;
    // Input and discrete-state entries have five fields (no source, manifold or default), so their
    // heads are "A5". The other three have six and use "A6".
    EXPECT_TRUE(test::contains(hex, text_hex(k + "_key_of_length") + " A" +
                                        (k == "input" || k == "dstate" ? "5 " : "6 ") +
                                        entry_hex("name", text_hex(k + "_name_declared"))));
    EXPECT_TRUE(test::contains(hex, entry_hex("unit", text_hex(k + "_unit_written")) + " " +
                                        entry_hex("description", text_hex(k + " described at len"))));
  }
}

TEST(BlockInterfaceCbor, PlanField) {
  // Root.z is listed first, yet the expected bytes put Root.a before it. The written plan field
  // follows key order, not the order the map was built in.
  const BlockInterfaceMap map = {{"Root.z", BlockInterface{}}, {"Root.a", full_interface()}};
  EXPECT_EQ(write_hex([&](CborWriter& w) { BlockInterfacesCborCodec::write(w, map); }),
            "A2 " + text_hex("Root.a") + " " + iface_hex(full_interface()) + " " + text_hex("Root.z") + " " +
                iface_hex(BlockInterface{}));
}

// A row of the store writes the bytes its value writes.
TEST(BlockInterfaceCbor, RowsWriteAsTheirValues) {
  for (const BlockInterface& i : {BlockInterface{}, full_interface()}) {
    // For both the empty and the full interface, writing from a store row and writing the value
    // with the record codec give the same bytes.
    EXPECT_EQ(iface_hex(i), write_hex([&](CborWriter& w) { RecordCborCodec<BlockInterface>::write(w, i); }));
  }
}

TEST(BlockInterfaceCbor, ReaderAcceptsTheOtherForms) {
  BlockInterface expected;
  expected.inputs.emplace("u", InputSpec{.port = {.name = "u",
                                                  .dim = Dimension::vector(3),
                                                  .dtype = DType::Float,
                                                  .unit = "m"}});
  // The param has no default and the output has source State. Every case below must read to
  // exactly this value.
  expected.params.emplace("k", ParamSpec{.port = {.name = "u",
                                                  .dim = Dimension::vector(3),
                                                  .dtype = DType::Float,
                                                  .unit = "m"}});
  expected.outputs.emplace("y", OutputSpec{.port = {.name = "u",
                                                    .dim = Dimension::vector(3),
                                                    .dtype = DType::Float,
                                                    .unit = "m"},
                                           .source = OutputSource::State});
  struct Case {
    const char* title;
    std::string hex;
  };
  // The param entry carries five fields and no default key, so a missing default field is accepted
  // and reads as none.
  const std::string params = "A1 " + text_hex("k") + " A5 " + common();
  const std::string outputs = "A1 " + text_hex("y") + " " + output_entry(text_hex("state"));
  // Each case is another encoding of the same interface. The second case has a six-field param
  // entry whose extra "path" key must be skipped.
  const Case cases[] = {
      {"written form", iface("A1 " + text_hex("u") + " " + input_entry(), outputs, "A0", "A0", params)},
      {"indefinite maps, keys in another order, extra key skipped",
       "BF " + entry_hex("params", "BF " + text_hex("k") + " A6 " + entry_hex("path", "82 01 A0") + " " + common() +
                                       " FF") +
           " " + entry_hex("outputs", outputs) + " " + entry_hex("states", "A0") + " " +
           entry_hex("discrete_states", "A0") + " " + entry_hex("inputs", "A1 " + text_hex("u") + " " + input_entry()) +
           " FF"},
      {"field names as byte strings, a tag before the interface, an indefinite port key",
       "C6 A5 46 69 6E 70 75 74 73 A1 7F 61 75 FF " + input_entry() + " " + entry_hex("outputs", outputs) + " " +
           entry_hex("states", "A0") + " " + entry_hex("discrete_states", "A0") + " " + entry_hex("params", params)},
      {"a repeated port key keeps the later entry",
       iface("A2 " + text_hex("u") + " A5 " + common(text_hex("old")) + " " + text_hex("u") + " " + input_entry(),
             outputs, "A0", "A0", params)},
      {"undefined default", iface("A1 " + text_hex("u") + " " + input_entry(), outputs, "A0", "A0",
                                  "A1 " + text_hex("k") + " " + param_entry("F7"))},
  };
  // Every form must read to the same value, so none of these variations may change the result.
  for (const auto& c : cases) EXPECT_EQ(read_value(c.hex, read_iface), expected) << c.title;
}

TEST(BlockInterfaceCbor, ReaderRefusals) {
  struct Case {
    const char* title;
    std::string hex;
    std::string error;
  };
  auto with_input = [](const std::string& entry) {
    return iface("A1 " + text_hex("u") + " " + entry, "A0", "A0", "A0", "A0");
  };
  auto with_output = [](const std::string& source_hex) {
    return iface("A0", "A1 " + text_hex("y") + " " + output_entry(source_hex), "A0", "A0", "A0");
  };
  // Only params is missing here, so the error names params.
  const std::string four_without_params = record_hex({entry_hex("inputs", "A0"), entry_hex("outputs", "A0"),
                                                      entry_hex("states", "A0"), entry_hex("discrete_states", "A0")});
  // With both inputs and params missing, the error names inputs: the first missing field in field
  // order is the one reported.
  const std::string without_inputs_and_params =
      record_hex({entry_hex("outputs", "A0"), entry_hex("states", "A0"), entry_hex("discrete_states", "A0")});
  const std::string dim = entry_hex("dim", kVector3);
  const std::string dtype = entry_hex("dtype", text_hex("Float"));
  // Each case pins the exact error text, so a change of wording or of which fault is reported
  // first fails the test.
  const Case cases[] = {
      {"interface as array", "80", semantic("invalid type: sequence, expected map")},
      {"interface as text", text_hex("x"), semantic("invalid type: string, expected map")},
      {"missing params", four_without_params, semantic("missing field `params`")},
      {"missing inputs and params", without_inputs_and_params, semantic("missing field `inputs`")},
      {"repeated field", "A2 " + entry_hex("inputs", "A0") + " " + entry_hex("inputs", "A0"),
       semantic("duplicate field `inputs`")},
      {"field name an integer", "A1 01 A0", semantic("invalid type: integer `1`, expected str or bytes")},
      {"port map as array", iface("80", "A0", "A0", "A0", "A0"), semantic("invalid type: sequence, expected map")},
      {"port key an integer", iface("A1 07 " + input_entry(), "A0", "A0", "A0", "A0"),
       semantic("invalid type: integer `7`, expected string")},
      {"entry as array", with_input("85 01 02 03 04 05"), semantic("invalid type: sequence, expected map")},
      {"entry without unit",
       with_input("A4 " + entry_hex("name", text_hex("u")) + " " + dim + " " + dtype + " " +
                  entry_hex("description", "60")),
       semantic("missing field `unit`")},
      {"entry repeating name", with_input("A2 " + entry_hex("name", text_hex("u")) + " " + entry_hex("name", "60")),
       semantic("duplicate field `name`")},
      {"name not text", with_input("A1 " + entry_hex("name", "F5")), semantic("invalid type: boolean `true`, expected string")},
      {"a failing value before a missing field", with_input("A1 " + entry_hex("unit", "01")),
       semantic("invalid type: integer `1`, expected string")},
      {"unknown dtype",
       with_input("A5 " + entry_hex("name", text_hex("u")) + " " + dim + " " + entry_hex("dtype", text_hex("float")) +
                  " " + entry_hex("unit", "60") + " " + entry_hex("description", "60")),
       semantic("unknown variant `float`, expected `Float` or `Bool`")},
      {"source Input", with_output(text_hex("Input")), semantic("unknown variant `Input`, expected `state` or `input`")},
      {"source as a map", with_output("A1 " + text_hex("input") + " F6"), semantic("invalid type: map, expected enum")},
      {"source as an integer", with_output("01"), semantic("invalid type: integer `1`, expected enum")},
      {"source as bytes", with_output("45 69 6E 70 75 74"), semantic("invalid type: bytes, expected enum")},
      {"unknown manifold",
       iface("A0", "A0", "A1 " + text_hex("q") + " A6 " + common() + " " + entry_hex("manifold", text_hex("so3")), "A0",
             "A0"),
       semantic("unknown variant `so3`, expected `Euclidean` or `SO3`")},
  };
  // read_error returns the error text of a read that must fail.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.hex, read_iface), c.error) << c.title;

  // A default with no JSON counterpart is the JSON value reader's refusal.
  const std::string bytes_default =
      iface("A0", "A0", "A0", "A0", "A1 " + text_hex("k") + " " + param_entry("41 00"));
  // The byte-string default is handed to the JSON value reader, and its refusal comes through
  // unchanged.
  EXPECT_EQ(read_error(bytes_default, read_iface), semantic("invalid type: byte array, expected any valid JSON value"));
  // A shape of another form is the shape reader's refusal.
  const std::string tensor = with_input("A5 " + entry_hex("name", text_hex("u")) + " " +
                                        entry_hex("dim", "A1 " + text_hex("Tensor") + " 03") + " " + dtype + " " +
                                        entry_hex("unit", "60") + " " + entry_hex("description", "60"));
  // The Tensor shape is refused by the shape reader, whose message lists all three accepted
  // variants.
  EXPECT_EQ(read_error(tensor, read_iface), semantic("unknown variant `Tensor`, expected one of `Scalar`, `Vector`, `Matrix`"));
}

// ---- Interfaces read in place, and every other form the general way ---------

using namespace std::string_view_literals;

// The defaults equal the reader's own, so an empty Limits means a reader built with default
// limits.
struct Limits {
  std::uint32_t budget = CborReader::kDefaultNestingBudget;
  std::size_t scratch = CborReader::kDefaultScratchSize;
};

// Same as iface_hex but returns raw bytes for feeding straight to a CborReader.
std::string interface_bytes(const BlockInterface& i) {
  const BlockInterfaces stored = {i};
  std::string out;
  CborWriter w(out);
  write_record_cbor(w, stored[0]);
  return out;
}

// The interface written again, or the error; where the reader stopped and
// the levels it holds.
std::string outcome(const CborResult<BlockInterface>& v, const CborReader& r) {
  // Adds where the reader stopped and the nesting budget it still holds. Two readers match only if
  // they agree on the value or error and also consumed the same bytes and unwound the same levels.
  const std::string at = " @" + std::to_string(r.position()) + " levels " + std::to_string(r.budget_left());
  // A success is compared through its rewritten bytes and a failure through its debug text, so one
  // string compares both kinds of outcome.
  return (v.ok() ? bytes_to_hex(interface_bytes(*v)) : v.error().debug()) + at;
}

// The store's reading is the general reader's; whether the written form
// was taken straight into the store (when it declines, the reader is back
// where it began).
bool taken_as_general(const std::string& doc, Limits l, const std::string& name) {
  // Three readers run on the same bytes with the same limits. The general reader's outcome is the
  // reference for both store paths.
  CborReader general(doc, l.budget, l.scratch);
  const CborResult<BlockInterface> by_records = read_general(general);
  const std::string expected = outcome(by_records, general);
  CborReader codec(doc, l.budget, l.scratch);
  const CborResult<BlockInterface> read = read_stored(codec);
  EXPECT_EQ(outcome(read, codec), expected) << name;
  // The value is compared directly as well, because rewriting through interface_bytes could hide a
  // difference that the writer does not keep.
  if (read.ok() && by_records.ok()) {
    EXPECT_EQ(*read, *by_records) << name;
  }
  CborReader fast(doc, l.budget, l.scratch);
  const std::optional<BlockInterface> written = take_stored(fast);
  if (!written) {
    // After a decline, the reader must still be at byte 0 with its whole budget, so read_row can
    // fall back to the general reader from the same start.
    EXPECT_EQ(fast.position(), 0u) << name;
    EXPECT_EQ(fast.budget_left(), l.budget) << name;
    return false;
  }
  // A take that succeeds must end in the same place and state as the general reader, not only
  // yield an equal value.
  EXPECT_EQ(outcome(*written, fast), expected) << name;
  return true;
}

// `doc` with the first `from` replaced by `to`.
std::string replaced(std::string doc, std::string_view from, std::string_view to) {
  // A pattern that is not found fails the test, so a mistyped pattern cannot silently leave the
  // document unchanged.
  const std::size_t at = doc.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) doc.replace(at, from.size(), to);
  return doc;
}

// Every kind of entry, every field distinct and not its default; texts past
// a one-byte head and beyond ASCII; names equal to their keys and apart.
BlockInterface distinct_interface() {
  BlockInterface i = full_interface();
  // Matrix dimensions above 65535 and above 4294967295 need wider integer heads, and the 300-byte
  // unit needs a two-byte length head. The "é" texts carry multi-byte UTF-8.
  i.inputs.emplace("w", InputSpec{.port = {.name = "w\xC3\xA9",
                                           .dim = Dimension::matrix(70000, 5000000000),
                                           .dtype = DType::Bool,
                                           .unit = std::string(300, 'u'),
                                           .description = "d\xC3\xA9"}});
  i.states.emplace("r", StateSpec{.port = {.name = "r", .dim = Dimension::scalar(), .dtype = DType::Float, .unit = "s"},
                                  .manifold = Manifold::Euclidean});
  // Name "q2" differs from key "q", and the default is an array rather than an object.
  i.params.emplace("q", ParamSpec{.port = {.name = "q2", .dim = Dimension::vector(9), .dtype = DType::Bool},
                                  .default_value = JsonValue(JsonValue::Array{JsonValue("x"), JsonValue(7)})});
  return i;
}

TEST(BlockInterfaceCbor, WrittenInterfacesAreReadInPlace) {
  const BlockInterface i = distinct_interface();
  const std::string doc = interface_bytes(i);
  CborReader r(doc);
  BlockInterfaces stored;
  // The bytes come straight from the writer, so the in-place take must accept them.
  ASSERT_TRUE(stored.take_written(r));
  const BlockInterfaceRef back = stored[0];
  EXPECT_EQ(back, i);
  EXPECT_EQ(back.owned(), distinct_interface());
  // The take consumed exactly the document and left every nesting level it entered, so the budget
  // is back at its default.
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(r.budget_left(), CborReader::kDefaultNestingBudget);
  // A name equal to its key is held once; one apart from it is its own.
  const auto v = back.get<"inputs">().find("v");
  ASSERT_NE(v, back.get<"inputs">().end());
  // When a name equals its key, the stored name points at the key's own bytes, so the text is held
  // once.
  EXPECT_EQ(v->second.get<"name">().data(), v->first.data());
  const auto in_key = back.get<"inputs">().find("in_key");
  EXPECT_EQ(in_key->second.get<"name">(), "u");
  // Looking up an absent key returns end() rather than failing.
  EXPECT_EQ(back.get<"inputs">().find("y"), back.get<"inputs">().end());
  // Split between fills anywhere, the same interface.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    // PieceSource hands the reader the document in pieces of this size, so fields are split across
    // fills at every boundary for size 1 and at mixed places for the others.
    PieceSource source(doc, piece);
    CborReader pr(source);
    const CborResult<BlockInterface> read = read_stored(pr);
    ASSERT_TRUE(read.ok()) << read.error().debug();
    EXPECT_EQ(*read, i) << piece;
  }
}

// `n` inputs, with units of `unit_bytes` bytes.
BlockInterface many_inputs(std::size_t n, std::size_t unit_bytes) {
  BlockInterface i;
  for (std::size_t k = 0; k < n; ++k) {
    // The keys all have seven characters for k below 900000, e.g. k = 5 gives "i100005", so key
    // order matches insertion order.
    const std::string key = "i" + std::to_string(100000 + k);
    // Each input gets a different dimension, k + 2, so rows of the same size are not
    // interchangeable.
    i.inputs.emplace(key, InputSpec{.port = {.name = key + "n",
                                             .dim = Dimension::vector(k + 2),
                                             .dtype = DType::Bool,
                                             .unit = std::string(unit_bytes, 'u'),
                                             .description = "d" + key}});
  }
  return i;
}

// Interfaces one after another into one store: small, empty, large, then
// small again, and one declined part way (a tagged port key) between them,
// which leaves the store as it was; each row comes out whole.
TEST(BlockInterfaceCbor, OneStoreTakesInterfacesOfEverySize) {
  // The sequence goes small, empty, large (300 inputs with 80-byte units), then two in a row with
  // 20000-byte units, then small again. This tests a store growing and taking rows of every size
  // after one another.
  const BlockInterface sequence[] = {distinct_interface(), BlockInterface{},        many_inputs(300, 80),
                                     full_interface(),     many_inputs(3, 20000), many_inputs(3, 20000),
                                     distinct_interface()};
  // The explicit length 7 keeps the one-byte head plus the six characters of "in_key" as a single
  // search pattern.
  const std::string key_u = std::string("\x66in_key", 7);
  // A tag placed before a port key makes the take give up after it has already read part of the
  // interface.
  const std::string declined = replaced(interface_bytes(distinct_interface()), key_u, "\xC6" + key_u);
  BlockInterfaces store;
  std::vector<std::pair<std::string_view, BlockInterface>> entries;
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < std::size(sequence); ++k) {
    const std::string doc = interface_bytes(sequence[k]);
    CborReader r(doc);
    ASSERT_TRUE(store.take_written(r)) << k;
    // Each successful take adds exactly one row.
    ASSERT_EQ(store.size(), k + 1);
    EXPECT_EQ(store[k], sequence[k]) << k;
    EXPECT_EQ(store[k].owned(), sequence[k]) << k;
    EXPECT_EQ(r.remaining(), 0u) << k;
    CborReader d(declined);
    // The partly read, declined interface must add no row, and the stored rows must stay equal to
    // their values.
    EXPECT_FALSE(store.take_written(d)) << k;
    // A decline leaves the reader at the start, with nothing consumed.
    EXPECT_EQ(d.remaining(), declined.size()) << k;
    ASSERT_EQ(store.size(), k + 1);
    // Every earlier row is checked again after each take and decline, so a take that reused or
    // overwrote old storage would show here.
    for (std::size_t j = 0; j <= k; ++j) EXPECT_EQ(store[j], sequence[j]) << k << " " << j;
    keys.push_back("b" + std::to_string(k));
  }
  // The table reads the same sequence into one store.
  BlockInterfaceMap map;
  // Keys "b0" to "b6" pair each interface with a row. order_rows() is called before writing, once
  // all rows are pushed.
  for (std::size_t k = 0; k < std::size(sequence); ++k) map.push_back(keys[k], sequence[k]);
  map.order_rows();
  std::string doc;
  CborWriter w(doc);
  BlockInterfacesCborCodec::write(w, map);
  CborReader r(doc);
  // The table codec reads the whole map back into one store, so the same sizes pass through a
  // single store again.
  const CborResult<BlockInterfaceMap> back = BlockInterfacesCborCodec::read(r);
  ASSERT_TRUE(back.ok()) << back.error().debug();
  ASSERT_EQ(back->size(), std::size(sequence));
  EXPECT_EQ(*back, map);
  for (std::size_t k = 0; k < std::size(sequence); ++k) {
    // Each interface is looked up by key as well as compared whole, so rows must match their own
    // keys.
    const auto it = back->find(keys[k]);
    ASSERT_NE(it, back->end()) << k;
    EXPECT_EQ(it->second, sequence[k]) << k;
  }
}

TEST(BlockInterfaceCbor, OtherFormsReadAsTheGeneralReaderReadsThem) {
  const std::string doc = interface_bytes(distinct_interface());
  const std::string empty = interface_bytes(BlockInterface{});
  // The written port key "in_key" with its one-byte head, which most cases below replace with
  // another form.
  const std::string key_u = std::string("\x66in_key", 7);
  const struct {
    const char* name;
    std::string doc;
    Limits limits;
    bool taken;
  } cases[] = {
      {"written", doc, {}, true},
      {"no ports", empty, {}, true},
      {"undefined default", replaced(doc, "\x67" "default\xF6", "\x67" "default\xF7"), {}, true},
      {"a port key in two-byte form", replaced(doc, key_u, "\x78\x06in_key"), {}, true},
      // Kept in key order, the last of equal keys, as a map assigned in turn.
      {"port keys out of order", replaced(doc, key_u, "\x66zz_key"), {}, true},
      {"a port key twice", replaced(doc, key_u, "\x61v"), {}, true},
      {"a tagged port key", replaced(doc, key_u, "\xC6" + key_u), {}, false},
      {"a port key as bytes", replaced(doc, key_u, "\x46in_key"), {}, false},
      {"a tagged interface", "\xC6" + doc, {}, false},
      {"an indefinite interface", replaced(empty, "\xA5", "\xBF") + "\xFF", {}, false},
      {"an indefinite section", replaced(empty, "\x66states\xA0", "\x66states\xBF\xFF"), {}, false},
      {"a section count in two-byte form", replaced(empty, "\x66states\xA0", "\x66states\xB8\x00"sv), {}, true},
      {"sections in another order",
       replaced(replaced(empty, "\x66inputs\xA0", "\x66states\xA0"), "\x66states\xA0\x6F", "\x66inputs\xA0\x6F"), {},
       false},
      {"a section name as bytes", replaced(empty, "\x66params", "\x46params"), {}, false},
      {"an unknown section", replaced(empty, "\xA5", "\xA6") + "\x62zz\xA0", {}, false},
      {"an entry with an unknown field",
       replaced(doc, "\xA5\x64name\x61v", "\xA6\x62zz\x01\x64name\x61v"), {}, false},
      {"an entry as an array", replaced(doc, "\xA5\x64name\x61v", "\x85\x61v"), {}, false},
      {"a name in chunks", replaced(doc, "\x64name\x61v", "\x64name\x7F\x61v\xFF"), {}, false},
      {"a name not UTF-8", replaced(doc, "w\xC3\xA9", "w\xC3\xC3"), {}, false},
      {"a shape in list form", replaced(doc, "\xA1\x66Vector\x01", "\x81\x01"), {}, false},
      {"a shape of another variant", replaced(doc, "\xA1\x66Vector\x01", "\xA1\x66Tensor\x01"), {}, false},
      {"a dtype in two-byte form", replaced(doc, "\x64" "Bool", "\x78\x04" "Bool"), {}, false},
      {"a dtype unknown", replaced(doc, "\x64" "Bool", "\x64" "bool"), {}, false},
      {"a unit absent", replaced(doc, "\x64unit\x61m", "\x64unit\xF6"), {}, false},
      {"a source unknown", replaced(doc, "\x65input", "\x65Input"), {}, false},
      {"a source tagged", replaced(doc, "\x65input", "\xC6\x65input"), {}, false},
      {"a manifold unknown", replaced(doc, "\x63SO3", "\x63so3"), {}, false},
      {"a default refused", replaced(doc, "\x67" "default\xF6", "\x67" "default\x40"), {}, false},
      {"a default NaN", replaced(doc, "\x67" "default\xF6", "\x67" "default\xF9\x7E\x00"sv), {}, true},
      {"a default half", replaced(doc, "\x67" "default\xF6", "\x67" "default\xF9\x41\x00"sv), {}, true},
      {"a default single", replaced(doc, "\x67" "default\xF6", "\x67" "default\xFA\x3F\xC0\x00\x00"sv), {}, true},
      {"a default double",
       replaced(doc, "\x67" "default\xF6", "\x67" "default\xFB\x40\x09\x21\xFB\x54\x44\x2D\x18"sv), {}, true},
      {"a default infinite", replaced(doc, "\x67" "default\xF6", "\x67" "default\xFA\x7F\x80\x00\x00"sv), {},
       true},
      {"a default small", replaced(doc, "\x67" "default\xF6", "\x67" "default\x07"), {}, true},
      {"a default in a wide head", replaced(doc, "\x67" "default\xF6", "\x67" "default\x1A\x00\x01\x00\x00"sv), {},
       true},
      {"a default negative", replaced(doc, "\x67" "default\xF6", "\x67" "default\x38\x63"), {}, true},
      {"a default half cut short", replaced(doc, "\x67" "default\xF6", "\x67" "default\xF9\x41").substr(0,
       doc.find("\x67" "default\xF6") + 10), {}, false},
      {"an interface cut short", doc.substr(0, doc.size() - 1), {}, false},
      {"budget 4", doc, {4, CborReader::kDefaultScratchSize}, false},
      {"budget 5", doc, {5, CborReader::kDefaultScratchSize}, true},
      {"budget 5, a default too deep for it", replaced(doc, "\x82\x61x\x07", "\x81\x81\x81\x01"),
       {5, CborReader::kDefaultScratchSize}, false},
      {"scratch 14", doc, {CborReader::kDefaultNestingBudget, 14}, false},
      {"scratch 15", doc, {CborReader::kDefaultNestingBudget, 15}, true},
  };
  // Each case checks both that the outcome matches the general reader and that the take accepted
  // or declined as listed.
  for (const auto& c : cases) EXPECT_EQ(taken_as_general(c.doc, c.limits, c.name), c.taken) << c.name;
}

// Every prefix and every byte changed in a few ways: the in-place reading
// declines or agrees with the general reader.
TEST(BlockInterfaceCbor, EveryPrefixAndChangedByteAgrees) {
  BlockInterface small;
  small.outputs.emplace("y", OutputSpec{.port = {.name = "n", .dim = Dimension::matrix(2, 3), .dtype = DType::Bool,
                                                 .unit = "u", .description = "d"},
                                        .source = OutputSource::Input});
  small.states.emplace("q", StateSpec{.port = {.name = "q", .dim = Dimension::scalar()}, .manifold = Manifold::SO3});
  small.params.emplace("k", ParamSpec{.port = {.name = "k", .dim = Dimension::vector(2)},
                                      .default_value = JsonValue(JsonValue::Object{{"a", JsonValue(-3)}})});
  const std::string doc = interface_bytes(small);
  // No strict prefix of a written interface may be taken, and the store's error must be the
  // general reader's.
  for (std::size_t n = 0; n < doc.size(); ++n) EXPECT_FALSE(taken_as_general(doc.substr(0, n), {}, "prefix"));
  for (std::size_t at = 0; at < doc.size(); ++at) {
    // The masks flip the low bit, one of three upper bits, or every bit of a single byte.
    for (const unsigned char x : {0x01, 0x20, 0x40, 0x80, 0xFF}) {
      std::string m = doc;
      m[at] = static_cast<char>(static_cast<unsigned char>(m[at]) ^ x);
      // The result is ignored: only agreement with the general reader, checked inside, matters for
      // changed bytes.
      taken_as_general(m, {}, "byte " + std::to_string(at) + " ^ " + std::to_string(x));
      // Repeated at the budget 5 and scratch 15 that were just enough in the cases above, so limit
      // failures are also compared near their edge.
      taken_as_general(m, {5, 15}, "least limits, byte " + std::to_string(at) + " ^ " + std::to_string(x));
    }
  }
}

// Running out of memory is an exception for the caller to turn into its
// out-of-memory error, never an abort.
static_assert(!noexcept(BlockInterface::from_block_ir(std::declval<const BlockIr&>())));
// The general read, the row read and adding a block interface from IR are also allowed to throw,
// so allocation failure reaches the caller.
static_assert(!noexcept(RecordCborCodec<BlockInterface>::read(std::declval<CborReader&>())));
static_assert(!noexcept(read_row(std::declval<CborReader&>(), std::declval<BlockInterfaces&>())));
static_assert(!noexcept(add_block_interface(std::declval<const BlockIr&>(), std::declval<BlockInterfaces&>())));

// The store's reading, which takes the written form straight in first, and
// the general record reader: the same outcome on every changed form of a written
// interface.
TEST(BlockInterfaceCbor, FastFirstAndGeneralReadersAgreeOnEveryForm) {
  // Both readers use the test library's CborRead signature so the agreement helper can run them
  // side by side.
  const test::CborRead<BlockInterface> fast = [](CborReader& r) { return read_stored(r); };
  const test::CborRead<BlockInterface> general = [](CborReader& r) { return read_general(r); };
  for (const BlockInterface& i : {full_interface(), distinct_interface()}) {
    // The agreement helper compares the two readers on the changed forms of each written
    // interface, for both the full and the distinct interface.
    test::expect_readers_agree_on_every_form<BlockInterface>(interface_bytes(i), fast, general);
  }
}

}  // namespace
}  // namespace kestavo
