/*
 * Tests the CBOR form of block programs and of the map from block keys to programs. The writer's
 * bytes are pinned against kExampleHex and round-tripped. The in-place readers
 * (read_block_program, BlockProgramsCborCodec::read) are checked against the general record
 * readers for the same result, bytes consumed and refusal across changed byte forms, nesting
 * budgets, scratch sizes and sources that hand over bytes in pieces. Other tests cover later
 * duplicates winning, equal signals shared as one node within a read, map keys kept apart from
 * program paths, and the refusal messages. full_program, empty_program, entry and program_bytes
 * build the inputs.
 */
#include "artifact/block_program_cbor.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ir/expr_cbor.hpp"
#include "ir/expr_record.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/piece_source.hpp"
#include "testing/plan_test_support.hpp"
#include "testing/reader_agreement.hpp"

namespace kestavo {
namespace {

using test::read_programs_generally;

using namespace test;
using test::call;
using test::literal;
using test::signal;
using test::S;
using test::V;

// Adapters giving the two codecs the reader-to-result form that read_value and read_error take:
// the first reads one program, the second the map from keys to programs.
auto read_program = [](CborReader& r) { return RecordCborCodec<BlockProgram>::read(r); };
auto read_programs = [](CborReader& r) { return BlockProgramsCborCodec::read(r); };

// Spaced hex at three characters per byte, so an offset of 3n characters skips n bytes: substr(9)
// drops the outer one-entry map head and its key "b", substr(12) also drops the program's map
// head, and substr(33) also drops the path entry.
const std::string kExampleHex =
    "A1 61 62 A8 64 70 61 74 68 61 62 6D 73 74 61 74 65 5F 6F 75 74 70 75 74 73 A0 6D 69 6E 70 75 74 5F 6F 75 74 "
    "70 75 74 73 A0 68 64 79 6E 61 6D 69 63 73 A0 69 6E 65 78 74 5F 73 74 65 70 A0 6B 63 6F 6E 73 74 72 61 69 6E "
    "74 73 A0 67 65 66 66 65 63 74 73 A0 73 65 66 66 65 63 74 5F 6F 75 74 70 75 74 5F 70 61 74 68 73 A0";

// Every map filled with a distinct entry.
BlockProgram full_program(std::string path) {
  // The path is given apart from any map key, so tests can store a program under a key that
  // differs from its path; input_outputs gets two entries, a call and a plain signal.
  BlockProgram p;
  p.path = std::move(path);
  p.state_outputs.emplace("y", signal(V(2), DType::Float, "Root.b::x", SignalKind::State));
  p.input_outputs.emplace("z", call("mul", {signal(S()), literal(JsonValue(2.5))}));
  p.input_outputs.emplace("w", signal(S(), DType::Bool, "Root.b::flag"));
  p.dynamics.emplace("Root.b::x", literal(JsonValue(std::uint64_t{7})));
  p.next_step.emplace("Root.b::k", signal(S(), DType::Float, "Root.b::k", SignalKind::DState));
  p.constraints.emplace("Root.b::x", literal(JsonValue(std::int64_t{-3})));
  p.effects.emplace("push", signal(V(3)));
  p.effect_output_paths.emplace("push", "Root.b.push");
  return p;
}

// Only the path is set and every map field stays empty; under key "b" with path "b" this is the
// program kExampleHex holds.
BlockProgram empty_program(std::string path) {
  BlockProgram p;
  p.path = std::move(path);
  return p;
}

// One map entry in spaced hex: the key as a text item, then the value's hex as given; callers join
// entries with single spaces and write the map head themselves.
std::string entry(std::string_view key, const std::string& value) { return text_hex(key) + " " + value; }

// A program's bytes as the writer gives them.
std::string program_bytes(const BlockProgram& program) {
  // write_hex gives spaced hex, so it is turned back into raw bytes for the readers and for
  // for_each_changed_form, which take bytes.
  return hex_to_bytes(write_hex([&](CborWriter& w) { RecordCborCodec<BlockProgram>::write(w, program); }));
}

// The writer's output is pinned byte for byte: one block "b" with an empty program comes to 105
// bytes, and an empty map is the single head A0 both ways.
TEST(BlockProgramCbor, ExampleWrittenExactlyAndReadBack) {
  BlockProgramMap programs;
  programs.emplace("b", empty_program("b"));
  EXPECT_EQ(write_hex([&](CborWriter& w) { BlockProgramsCborCodec::write(w, programs); }), kExampleHex);
  EXPECT_EQ(hex_to_bytes(kExampleHex).size(), 105u);
  EXPECT_EQ(read_value(kExampleHex, read_programs), programs);
  EXPECT_EQ(write_hex([](CborWriter& w) { BlockProgramsCborCodec::write(w, {}); }), "A0");
  EXPECT_TRUE(read_value("A0", read_programs).empty());

  BlockProgram p = empty_program("b");
  p.effect_output_paths.emplace("e", "f");
  // The field's own bytes: a one-entry map (A1) from text "e" to text "f" must follow the field
  // name.
  EXPECT_NE(write_hex([&](CborWriter& w) { RecordCborCodec<BlockProgram>::write(w, p); })
                .find(text_hex("effect_output_paths") + " A1 61 65 61 66"),
            std::string::npos);
}

// Key "Root.a" holds a program whose path is "Root.other", so a reader that rebuilt either one
// from the other would fail the equality.
TEST(BlockProgramCbor, RoundTripKeepsKeyAndPathApart) {
  BlockProgramMap programs;
  programs.emplace("Root.b", full_program("Root.b"));
  programs.emplace("Root.a", full_program("Root.other"));
  const std::string hex = write_hex([&](CborWriter& w) { BlockProgramsCborCodec::write(w, programs); });
  EXPECT_EQ(read_value(hex, read_programs), programs);
}

// Duplicates are planted at several levels. dynamics lists key "x" twice (1.5, then true),
// effect_output_paths lists "e" twice (f, then g), and an unknown "note" field holding an array
// must be skipped. The program itself is an indefinite map (BF ... FF).
TEST(BlockProgramCbor, RepeatedKeysKeepTheLaterEntry) {
  const std::string empty_maps = entry("state_outputs", "A0") + " " + entry("input_outputs", "A0") + " " +
                                 entry("next_step", "A0") + " " + entry("constraints", "A0") + " " +
                                 entry("effects", "A0");
  const std::string lit1 = write_hex([](CborWriter& w) { write_expr(w, literal(JsonValue(1.5))); });
  const std::string lit2 = write_hex([](CborWriter& w) { write_expr(w, literal(JsonValue(true))); });
  const std::string program = "BF " + entry("path", text_hex("q")) + " " + empty_maps + " " +
                              entry("dynamics", "A2 61 78 " + lit1 + " 61 78 " + lit2) + " " +
                              entry("effect_output_paths", "A2 61 65 61 66 61 65 61 67") + " " +
                              entry("note", "82 A0 80") + " FF";
  // The same block path twice: the later program is kept.
  const BlockProgramMap back =
      read_value("A2 61 62 " + write_hex([](CborWriter& w) { RecordCborCodec<BlockProgram>::write(w, full_program("x")); }) +
                     " 61 62 " + program,
                 read_programs);
  // Both top-level entries use key "b", so one program remains: the later one, with path "q" and
  // an empty state_outputs, unlike full_program's.
  ASSERT_EQ(back.size(), 1u);
  const BlockProgram& p = back.at("b");
  EXPECT_EQ(p.path, "q");
  ASSERT_EQ(p.dynamics.size(), 1u);
  EXPECT_EQ(p.dynamics.at("x"), literal(JsonValue(true)));
  EXPECT_EQ(p.effect_output_paths.at("e"), "g");
  EXPECT_TRUE(p.state_outputs.empty());
}

// read_block_program reads the writer's form field by field and leaves all
// else to the general record reader: both agree in every outcome (the
// program, the bytes consumed, the refusal with its offset).
void expect_programs_agree_within(const std::string& bytes, std::uint32_t budget,
                                  std::size_t scratch = CborReader::kDefaultScratchSize) {
  // Two readers over the same bytes, budget and scratch size, so any difference in result or
  // position comes from the reading path alone.
  CborReader in_place(bytes, budget, scratch);
  CborReader general(bytes, budget, scratch);
  auto a = read_block_program(in_place);
  auto b = RecordCborCodec<BlockProgram>::read_general(general);
  ASSERT_EQ(a.ok(), b.ok()) << bytes_to_hex(bytes) << " budget " << budget;
  if (a.ok()) {
    EXPECT_EQ(*a, *b) << bytes_to_hex(bytes) << " budget " << budget;
    // Equal values are not enough: both readers must also stop at the same offset, so neither
    // reads past the program or stops short of it.
    EXPECT_EQ(in_place.position(), general.position()) << bytes_to_hex(bytes) << " budget " << budget;
  } else {
    EXPECT_EQ(a.error().debug(), b.error().debug()) << bytes_to_hex(bytes) << " budget " << budget;
  }
}
// Agreement under the reader's default nesting budget and scratch size.
void expect_programs_agree(const std::string& bytes) {
  expect_programs_agree_within(bytes, CborReader::kDefaultNestingBudget);
}

TEST(BlockProgramCbor, InPlaceAndGeneralReadsAgree) {
  const BlockProgram program = full_program("Root.b");
  const std::string bytes = program_bytes(program);
  CborReader whole(bytes);
  auto back = read_block_program(whole);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, program);
  // Each variant of the bytes that for_each_changed_form yields must get the same outcome from
  // both readers, whether a success or a refusal.
  for_each_changed_form(bytes, expect_programs_agree);
  // The fields in another order, a ninth entry, an indefinite map.
  const std::string hexes[] = {
      "A8 " + entry("state_outputs", "A0") + " " + entry("path", text_hex("b")) + " " + entry("input_outputs", "A0") +
          " " + entry("dynamics", "A0") + " " + entry("next_step", "A0") + " " + entry("constraints", "A0") + " " +
          entry("effects", "A0") + " " + entry("effect_output_paths", "A0"),
      "A9 " + kExampleHex.substr(12) + " " + entry("note", "01"),
      "BF " + kExampleHex.substr(12) + " FF",
      // a map's keys out of order and repeated
      "A8 " + entry("path", text_hex("b")) + " " + entry("state_outputs", "A0") + " " + entry("input_outputs", "A0") +
          " " + entry("dynamics", "A0") + " " + entry("next_step", "A0") + " " + entry("constraints", "A0") + " " +
          entry("effects", "A0") + " " + entry("effect_output_paths", "A3 61 66 61 31 61 65 61 32 61 66 61 33"),
  };
  for (const std::string& hex : hexes) expect_programs_agree(hex_to_bytes(hex));
  // Nesting budgets around the depth of empty and filled maps: the empty
  // ones are taken as the map rule takes them, refused where it refuses.
  const std::string empty_bytes = hex_to_bytes(kExampleHex.substr(9));
  // Budgets 0 through 8 are tried on both the empty and the filled program; at each one the two
  // readers must agree, whether they refuse or read.
  for (std::uint32_t budget = 0; budget <= 8; ++budget) {
    expect_programs_agree_within(empty_bytes, budget);
    expect_programs_agree_within(bytes, budget);
  }
  // Scratch areas around the lengths of the field names: a key the key rule
  // does not take is left to the general read, empty map or not.
  for (const std::size_t scratch : {0, 4, 8, 12, 13, 18, 19}) {
    SCOPED_TRACE(scratch);
    expect_programs_agree_within(empty_bytes, CborReader::kDefaultNestingBudget, scratch);
    expect_programs_agree_within(bytes, CborReader::kDefaultNestingBudget, scratch);
  }
  // Pinned outcomes for the empty program: a budget of one is refused with the recursion-limit
  // error, and a budget of two reads it back whole.
  CborReader shallow(empty_bytes, 1);
  auto refused = read_block_program(shallow);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().debug(), CborError::recursion_limit().debug());
  CborReader enough(empty_bytes, 2);
  auto empty_back = read_block_program(enough);
  ASSERT_TRUE(empty_back.ok());
  EXPECT_EQ(*empty_back, empty_program("b"));
  // Equal signals without an expression, in several maps, each read in place
  // and shared, changed one byte at a time.
  BlockProgram shared = empty_program("Root.s");
  shared.state_outputs.emplace("y", signal(V(2), DType::Float, "Root.s::x", SignalKind::State));
  shared.dynamics.emplace("Root.s::x", call("neg", {signal(V(2), DType::Float, "Root.s::x", SignalKind::State)}));
  shared.effects.emplace("e", signal(V(2), DType::Float, "Root.s::x", SignalKind::State));
  for_each_changed_form(program_bytes(shared), expect_programs_agree);
  // Handed over a few bytes at a time.
  for (const std::size_t piece : {1, 5, 64}) {
    PieceSource source(bytes, piece);
    CborReader r(source);
    auto read = read_block_program(r);
    ASSERT_TRUE(read.ok()) << piece;
    EXPECT_EQ(*read, program) << piece;
    EXPECT_EQ(r.position(), bytes.size()) << piece;
  }
}

TEST(BlockProgramCbor, EqualSignalsOfAProgramAreOneNode) {
  BlockProgram program = empty_program("Root.s");
  const ExprNode state = signal(V(4), DType::Float, "Root.s::x", SignalKind::State);
  program.state_outputs.emplace("y", state);
  program.dynamics.emplace("Root.s::x", call("neg", {signal(V(4), DType::Float, "Root.s::x", SignalKind::State)}));
  // Same name-free fields, path, size and type as the state signal but kind Param, so it must stay
  // a separate node.
  program.effects.emplace("e", signal(V(4), DType::Float, "Root.s::x", SignalKind::Param));
  const std::string bytes = program_bytes(program);
  CborReader r(bytes);
  auto back = read_block_program(r);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, program);
  const ExprNode& read_state = back->state_outputs.at("y");
  // The state output and the neg call's first argument were written as two separate but equal
  // signals; after reading they share one identity.
  EXPECT_EQ(read_state.identity(), back->dynamics.at("Root.s::x").as_expr().args[0].identity());
  // Another kind is another signal; a second read shares nothing with the first.
  EXPECT_NE(read_state.identity(), back->effects.at("e").identity());
  CborReader again(bytes);
  auto second = read_block_program(again);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(read_state.identity(), second->state_outputs.at("y").identity());
}

// Signals that differ in one field alone are two signals: each reads back
// as written, neither shared with the other. Each field of the signal's list
// in turn takes the value `other` has, then a new signal's where that is not
// the base's: a field added to the list is tried too, and fails naming
// itself until `other` gives it a value of its own.
TEST(BlockProgramCbor, SignalsThatDifferInOneFieldAreNotShared) {
  // base and other differ in every field, so copying one field of other onto base changes that
  // field alone.
  const ExprNode::Signal base{.name = "x", .path = "Root.s::x", .signal_kind = SignalKind::State, .dim = V(3),
                              .dtype = DType::Float, .unit = "m", .description = "position", .expr = std::nullopt,
                              .expr_id = "e4"};
  const ExprNode::Signal other{.name = "z", .path = "Root.t::x", .signal_kind = SignalKind::DState, .dim = V(4),
                               .dtype = DType::Bool, .unit = "km", .description = "place",
                               .expr = literal(JsonValue(1.5)), .expr_id = "e5"};
  // Default-constructed, used as the empty or default value of each field.
  const ExprNode::Signal empty;
  // base goes under state_outputs and the changed signal under effects. A reader that shared nodes
  // on too few fields would hand back base for the effect and fail the equality or identity check.
  const auto expect_apart = [&](const ExprNode::Signal& changed) {
    BlockProgram program = empty_program("Root.s");
    program.state_outputs.emplace("y", ExprNode(base));
    program.effects.emplace("e", ExprNode(changed));
    const std::string bytes = program_bytes(program);
    CborReader r(bytes);
    auto back = read_block_program(r);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, program);
    EXPECT_EQ(back->effects.at("e"), ExprNode(changed));
    EXPECT_NE(back->state_outputs.at("y").identity(), back->effects.at("e").identity());
  };
  // f pairs a field's spec, whose name labels failures, with of, an accessor giving a reference to
  // that field in a given signal.
  const auto each_field = [&](const auto& f) {
    SCOPED_TRACE(f.spec.name);
    ExprNode::Signal changed = base;
    f.of(changed) = f.of(other);
    EXPECT_FALSE(ExprNode(changed) == ExprNode(base)) << "other has the base's " << f.spec.name;
    expect_apart(changed);
    // Empty, absent or the default.
    changed = base;
    f.of(changed) = f.of(empty);
    // The empty value is tried only where it differs from base's own, since a signal equal to base
    // would be shared.
    if (ExprNode(changed) != ExprNode(base)) expect_apart(changed);
  };
  // Expands the tuple of field descriptors into one each_field call per field, in the tuple's
  // order.
  std::apply([&](const auto&... f) { (each_field(f), ...); }, RecordFields<ExprNode::Signal>::fields);
}

TEST(BlockProgramCbor, MapsReadInAnyOrderKeepKeysAndPaths) {
  auto program_hex = [](const BlockProgram& p) {
    return write_hex([&](CborWriter& w) { RecordCborCodec<BlockProgram>::write(w, p); });
  };
  struct Case {
    std::string hex;
    std::vector<std::pair<std::string, std::string>> keys_and_paths;
  };
  // Expected pairs are listed in key order whatever the written order, so the second case (written
  // c, a, b) also checks that iteration runs by key.
  const Case cases[] = {
      // in order, each key its path
      {"A2 " + text_hex("Root.a") + " " + program_hex(full_program("Root.a")) + " " + text_hex("Root.b") + " " +
           program_hex(empty_program("Root.b")),
       {{"Root.a", "Root.a"}, {"Root.b", "Root.b"}}},
      // out of order, a key apart from its path after one that is not
      {"A3 " + text_hex("Root.c") + " " + program_hex(empty_program("Root.c")) + " " + text_hex("Root.a") + " " +
           program_hex(empty_program("Root.z")) + " " + text_hex("Root.b") + " " + program_hex(empty_program("Root.b")),
       {{"Root.a", "Root.z"}, {"Root.b", "Root.b"}, {"Root.c", "Root.c"}}},
      // a repeated key keeps its later program, whose path differs
      {"A2 " + text_hex("Root.a") + " " + program_hex(empty_program("Root.a")) + " " + text_hex("Root.a") + " " +
           program_hex(full_program("Root.y")),
       {{"Root.a", "Root.y"}}},
      // an indefinite map
      {"BF " + text_hex("Root.b") + " " + program_hex(empty_program("Root.b")) + " FF", {{"Root.b", "Root.b"}}},
  };
  for (const Case& c : cases) {
    const BlockProgramMap back = read_value(c.hex, read_programs);
    std::vector<std::pair<std::string, std::string>> seen;
    // Pairs are taken in the map's iteration order, so order is compared as well as content.
    for (const auto& [key, p] : back) seen.emplace_back(std::string(key), p.path);
    EXPECT_EQ(seen, c.keys_and_paths) << c.hex;
    for (const auto& [key, path] : c.keys_and_paths) EXPECT_EQ(back.at(key).path, path) << c.hex;
    // Written back as the map reads.
    const std::string again = write_hex([&](CborWriter& w) { BlockProgramsCborCodec::write(w, back); });
    EXPECT_EQ(read_value(again, read_programs), back) << c.hex;
  }
}


// Like expect_programs_agree_within, but for the whole map. The fast read may come from a chunked
// source, while the general read always gets the bytes whole.
void expect_maps_agree(const std::string& bytes, CborSource* source = nullptr) {
  std::optional<CborReader> fast;
  if (source) {
    fast.emplace(*source);
  } else {
    fast.emplace(bytes);
  }
  CborReader general(bytes);
  auto a = BlockProgramsCborCodec::read(*fast);
  auto b = read_programs_generally(general);
  ASSERT_EQ(a.ok(), b.ok()) << bytes_to_hex(bytes);
  if (a.ok()) {
    EXPECT_EQ(*a, *b) << bytes_to_hex(bytes);
    // Key and path pairs in iteration order are compared as well, so each key must carry the same
    // program path in both results, in the same order.
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& [key, p] : *a) seen.emplace_back(std::string(key), p.path);
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [key, p] : *b) expected.emplace_back(std::string(key), p.path);
    EXPECT_EQ(seen, expected) << bytes_to_hex(bytes);
    EXPECT_EQ(fast->position(), general.position()) << bytes_to_hex(bytes);
  } else {
    EXPECT_EQ(a.error().debug(), b.error().debug()) << bytes_to_hex(bytes);
  }
}

TEST(BlockProgramCbor, MapKeysTakenAsPathsAgreeWithTheGeneralRead) {
  // Writes a definite map with one entry per pair: the first string as key, and an empty program
  // with the second string as path.
  auto map_hex = [](const std::vector<std::pair<std::string, std::string>>& keys_and_paths) {
    return write_hex([&](CborWriter& w) {
      w.map(keys_and_paths.size());
      for (const auto& [key, path] : keys_and_paths) {
        w.text(key);
        RecordCborCodec<BlockProgram>::write(w, empty_program(path));
      }
    });
  };
  // Keys equal to their paths around the lengths of text heads and the
  // longest key looked at in place, keys that differ from their paths at
  // either end, texts beyond ASCII.
  const std::string longest(128, 'k');
  // 23 and 24 sit on either side of the CBOR limit for a length held in the head byte itself, 128
  // and 129 around longest, and 300 needs a two-byte length.
  const std::vector<std::vector<std::pair<std::string, std::string>>> maps = {
      {{"", ""}, {"b", "b"}},
      {{std::string(23, 'a'), std::string(23, 'a')}, {std::string(24, 'b'), std::string(24, 'b')}},
      {{longest, longest}, {longest + "l", longest + "l"}, {std::string(300, 'm'), std::string(300, 'm')}},
      {{"Root.a", "Root.b"}, {"Root.b", "Xoot.b"}, {"Root.c", "Root.c"}},
      {{"Root.\xC3\xA4", "Root.\xC3\xA4"}, {"Root.\xE2\x82\xAC", "Root.\xE2\x82\xAC"}},
      {{"Root.a", "Root.a"}, {"Root.a", "Root.z"}},
  };
  for (const auto& m : maps) {
    const std::string bytes = hex_to_bytes(map_hex(m));
    expect_maps_agree(bytes);
    for (const std::size_t piece : {1, 5, 64}) {
      SCOPED_TRACE(piece);
      PieceSource source(bytes, piece);
      expect_maps_agree(bytes, &source);
    }
  }
  // Example bytes after the path entry. path_head is the program's map head plus the "path" key,
  // so each form is a one-entry map head, a key, path_head, a path text and program_rest.
  const std::string program_rest = hex_to_bytes(kExampleHex.substr(33));
  const std::string path_head = hex_to_bytes("A8 64 70 61 74 68");
  const std::string forms[] = {
      // a key and path of the same bytes, not valid UTF-8
      "\xA1\x62\xC3\x28" + path_head + "\x62\xC3\x28" + program_rest,
      // the same short text with a two-byte head twice
      "\xA1\x78\x01q" + path_head + "\x78\x01q" + program_rest,
      // the key's text cut where the path would begin
      "\xA1\x62q",
  };
  for (const std::string& bytes : forms) expect_maps_agree(bytes);
  for_each_changed_form(hex_to_bytes(map_hex({{"Root.a", "Root.a"}, {"Root.b", "Root.b"}})),
                        [](const std::string& bytes) { expect_maps_agree(bytes); });
}

TEST(BlockProgramMap, KeysStayPutWhenProgramsChange) {
  BlockProgramMap programs;
  // emplace reports whether it inserted; a second emplace on the same key leaves the full program
  // in place, as checked below.
  EXPECT_TRUE(programs.emplace("Root.b", full_program("Root.b")));
  EXPECT_FALSE(programs.emplace("Root.b", empty_program("Root.b")));
  programs.emplace_hint(programs.end(), "Root.c", empty_program("Root.c"));
  // Handed out to be changed: renaming the program leaves its key.
  programs.at("Root.c").path = "Root.0";
  programs.emplace_hint(programs.end(), "Root.a", empty_program("Root.q"));
  // operator[] adds a default program under a new key, whose path is then set apart from the key.
  programs["Root.d"].path = "Root.1";
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& [key, p] : programs) seen.emplace_back(std::string(key), p.path);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Root.a", "Root.q"}, {"Root.b", "Root.b"}, {"Root.c", "Root.0"}, {"Root.d", "Root.1"}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(programs.at("Root.b"), full_program("Root.b"));
  EXPECT_EQ(programs.find("Root.c")->second.path, "Root.0");
  // Lookup goes by key only, so the renamed path "Root.0" finds nothing.
  EXPECT_TRUE(programs.find("Root.0") == programs.end());
  EXPECT_THROW(std::as_const(programs).at("Root.e"), std::out_of_range);
  // Entries given out of key order still compare equal to the map built step by step.
  BlockProgramMap same = BlockProgramMap::from_entries({{"Root.d", programs.at("Root.d")},
                                                        {"Root.a", empty_program("Root.q")},
                                                        {"Root.c", programs.at("Root.c")},
                                                        {"Root.b", full_program("Root.b")}});
  EXPECT_EQ(same, programs);
  // operator[] on a missing key inserts it, so the maps now differ.
  same["Root.e"];
  EXPECT_NE(same, programs);
  same.clear();
  EXPECT_TRUE(same.empty());
}

TEST(BlockProgramCbor, Refusals) {
  struct Case {
    std::string hex;
    std::string error;
  };
  const std::string path = entry("path", text_hex("b"));
  const std::string first_seven = path + " " + entry("state_outputs", "A0") + " " + entry("input_outputs", "A0") +
                                  " " + entry("dynamics", "A0") + " " + entry("next_step", "A0") + " " +
                                  entry("constraints", "A0") + " " + entry("effects", "A0");
  // A missing field is named in the record's order: with path and state_outputs present,
  // input_outputs is named first; with dynamics and effects both absent, dynamics is named.
  const Case cases[] = {
      {"A7 " + first_seven, "missing field `effect_output_paths`"},
      {"A2 " + path + " " + entry("state_outputs", "A0"), "missing field `input_outputs`"},
      {"A6 " + path + " " + entry("state_outputs", "A0") + " " + entry("input_outputs", "A0") + " " +
           entry("next_step", "A0") + " " + entry("constraints", "A0") + " " + entry("effect_output_paths", "A0"),
       "missing field `dynamics`"},
      {"A2 " + entry("effects", "A0") + " 47 65 66 66 65 63 74 73 A0", "duplicate field `effects`"},
      {"A1 " + entry("dynamics", "F6"), "invalid type: null, expected map"},
      {"A1 " + entry("effect_output_paths", "80"), "invalid type: sequence, expected map"},
      {"A1 " + entry("effect_output_paths", "A1 61 65 01"), "invalid type: integer `1`, expected string"},
      {"A1 " + entry("path", "F6"), "invalid type: null, expected string"},
      {"A1 " + entry("dynamics", "A1 41 78 A0"), "invalid type: bytes, expected string"},
      {"88 61 62", "invalid type: sequence, expected map"},
  };
  // read_error compares the refusal text. In the duplicate case the second key is a byte string
  // (head 0x47) and is still matched as a field name, whereas bytes as a key inside dynamics are
  // refused.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.hex, read_program), semantic(c.error)) << c.hex;
  // At the outer map, a byte-string key and an array in place of the map are refused with the same
  // messages as inside a program.
  EXPECT_EQ(read_error("A1 41 62 A0", read_programs), semantic("invalid type: bytes, expected string"));
  EXPECT_EQ(read_error("80", read_programs), semantic("invalid type: sequence, expected map"));
}

// A program and the programs' map read in the writers' form first and the
// general way: the same outcome on every changed form.
TEST(BlockProgramCbor, FastFirstAndGeneralReadersAgreeOnEveryForm) {
  // The in-place reader and the record codec's read are run over every changed form of each
  // program's bytes.
  const CborRead<BlockProgram> fast = [](CborReader& r) { return read_block_program(r); };
  const CborRead<BlockProgram> general = [](CborReader& r) { return RecordCborCodec<BlockProgram>::read(r); };
  for (const BlockProgram& p : {full_program("Root.a"), empty_program("Root.b")}) {
    expect_readers_agree_on_every_form<BlockProgram>(program_bytes(p), fast, general);
  }
  BlockProgramMap map;
  map.emplace("Root.a", full_program("Root.a"));
  map.emplace("Root.b", empty_program("Root.b"));
  map.emplace("Root.c", empty_program("Root.x"));
  const CborRead<BlockProgramMap> fast_map = [](CborReader& r) { return BlockProgramsCborCodec::read(r); };
  const CborRead<BlockProgramMap> general_map = [](CborReader& r) { return read_programs_generally(r); };
  // Keys as well as programs compared.
  const auto same = [](const BlockProgramMap& a, const BlockProgramMap& b) {
    if (!(a == b)) return false;
    auto i = b.begin();
    for (const auto& [key, program] : a) {
      if (key != (*i).first || program.path != (*i).second.path) return false;
      ++i;
    }
    return true;
  };
  expect_readers_agree_on_every_form<BlockProgramMap>(
      hex_to_bytes(write_hex([&](CborWriter& w) { BlockProgramsCborCodec::write(w, map); })), fast_map, general_map,
      same);
}

}  // namespace
}  // namespace kestavo
