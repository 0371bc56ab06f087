/*
 * Checks the CBOR form of ExecutionSlices, ExecutionSlice and BlockExecutionSlice through
 * RecordCborCodec. A block is a path plus seven name sets, written as an eight-entry map; a slice
 * is a map holding a blocks array; ExecutionSlices is a six-entry map of slices. Tests pin exact
 * example bytes and round-trip filled slices with repeated blocks. They also show that sets are
 * written sorted and without repeats but read in any order, that blocks of very different sizes
 * read back whole, that other encodings are accepted, and that refusals give exact messages.
 */
#include "artifact/execution_slices_cbor.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

using namespace test;

// Readers for the whole six-slice record and for one slice.
auto read_slices = [](CborReader& r) { return RecordCborCodec<ExecutionSlices>::read(r); };
auto read_slice = [](CborReader& r) { return RecordCborCodec<ExecutionSlice>::read(r); };

// example_slice() written exactly: one block p with one input route and one dynamics name, its
// other sets empty.
const std::string kBlockHex =
    "A8 6A 62 6C 6F 63 6B 5F 70 61 74 68 61 70 6C 69 6E 70 75 74 5F 72 6F 75 74 65 73 81 61 75 6D 73 74 61 74 65 "
    "5F 6F 75 74 70 75 74 73 80 6D 69 6E 70 75 74 5F 6F 75 74 70 75 74 73 80 68 64 79 6E 61 6D 69 63 73 81 61 78 "
    "69 6E 65 78 74 5F 73 74 65 70 80 6B 63 6F 6E 73 74 72 61 69 6E 74 73 80 67 65 66 66 65 63 74 73 80";
const std::string kEmptySliceHex = "A1 66 62 6C 6F 63 6B 73 80";
// ExecutionSlices{} written: six keys, each mapped to the bytes of kEmptySliceHex.
const std::string kEmptySlicesHex =
    "A6 64 66 75 6C 6C A1 66 62 6C 6F 63 6B 73 80 6A 63 6F 6E 74 69 6E 75 6F 75 73 A1 66 62 6C 6F 63 6B 73 80 68 "
    "64 79 6E 61 6D 69 63 73 A1 66 62 6C 6F 63 6B 73 80 6A 74 72 61 6E 73 69 74 69 6F 6E A1 66 62 6C 6F 63 6B 73 "
    "80 6A 63 6F 6E 73 74 72 61 69 6E 74 A1 66 62 6C 6F 63 6B 73 80 6B 6F 62 73 65 72 76 61 74 69 6F 6E A1 66 62 "
    "6C 6F 63 6B 73 80";

// A block slice's sets (its path set by slice_of).
using Names = BlockExecutionSlice;

Names example_names() { return {.input_routes = {"u"}, .dynamics = {"x"}}; }

// Every set filled with a distinct name, so a field read into the wrong set shows.
Names full_names() {
  // Two input names that differ in case and an effect name with bytes above 0x7F must come back
  // unchanged through the round trip.
  return {.input_routes = {"in.a", "in.B"},
          .state_outputs = {"so"},
          .input_outputs = {"io", "io2"},
          .dynamics = {"dx"},
          .next_step = {"ns"},
          .constraints = {"c1"},
          .effects = {"e\xC3\xA9"}};
}

// Each pair's path overwrites any block_path already in the names; blocks keep the given order,
// repeats included.
ExecutionSlice slice_of(std::vector<std::pair<std::string, Names>> blocks) {
  ExecutionSlice slice;
  for (auto& [path, names] : blocks) {
    names.block_path = path;
    slice.blocks.push_back(names);
  }
  return slice;
}

ExecutionSlice example_slice() { return slice_of({{"p", example_names()}}); }

// Copies the string_views of one block's named set into owned strings for comparison with a
// vector.
template <FieldName Set>
std::vector<std::string> names_in(const ExecutionSlice& slice, std::size_t block) {
  std::vector<std::string> out;
  for (const std::string_view n : slice.blocks[block].get<Set>()) out.emplace_back(n);
  return out;
}

std::string entry(std::string_view key, const std::string& value) { return text_hex(key) + " " + value; }

// A slice of the one block entry given.
std::string in_slice(const std::string& block_hex) { return "A1 " + entry("blocks", "81 " + block_hex); }

// Covers one block slice, an empty slice and the empty six-slice record, each both written and
// read.
TEST(ExecutionSlicesCbor, ExamplesWrittenExactlyAndReadBack) {
  EXPECT_EQ(write_hex([](CborWriter& w) { RecordCborCodec<ExecutionSlice>::write(w, example_slice()); }), in_slice(kBlockHex));
  EXPECT_EQ(read_value(in_slice(kBlockHex), read_slice), example_slice());
  EXPECT_EQ(write_hex([](CborWriter& w) { RecordCborCodec<ExecutionSlice>::write(w, ExecutionSlice{}); }), kEmptySliceHex);
  EXPECT_EQ(read_value(kEmptySliceHex, read_slice), ExecutionSlice{});
  EXPECT_EQ(write_hex([](CborWriter& w) { RecordCborCodec<ExecutionSlices>::write(w, ExecutionSlices{}); }), kEmptySlicesHex);
  EXPECT_EQ(read_value(kEmptySlicesHex, read_slices), ExecutionSlices{});
}

TEST(ExecutionSlicesCbor, RoundTripKeepsBlockOrderAndRepeats) {
  ExecutionSlices s;
  // Block b appears twice and before a, so the round trip must keep order and repeats rather than
  // sort or merge blocks.
  s.full = slice_of({{"b", full_names()}, {"a", full_names()}, {"b", full_names()}});
  s.continuous = slice_of({{"c", full_names()}});
  s.dynamics = example_slice();
  s.transition = slice_of({{"t", full_names()}});
  s.constraint = slice_of({{"k", full_names()}, {"p", example_names()}});
  s.observation = slice_of({{"o", full_names()}});
  const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<ExecutionSlices>::write(w, s); });
  EXPECT_EQ(read_value(hex, read_slices), s);
}

TEST(ExecutionSlicesCbor, SetsAreWrittenInByteOrderAndReadInAnyOrder) {
  // Five effects with a repeat are written as four in byte order: B (0x42) before a (0x61), and a
  // before a.b, which it prefixes.
  const ExecutionSlice b = slice_of({{"", {.effects = {"b", "a.b", "B", "a", "b"}}}});
  const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<ExecutionSlice>::write(w, b); });
  EXPECT_NE(hex.find(text_hex("effects") + " 84 " + text_hex("B") + " " + text_hex("a") + " " + text_hex("a.b") +
                     " " + text_hex("b")),
            std::string::npos);

  const std::string rest = entry("block_path", text_hex("p")) + " " + entry("input_routes", "80") + " " +
                           entry("state_outputs", "80") + " " + entry("input_outputs", "80") + " " +
                           entry("dynamics", "80") + " " + entry("next_step", "80") + " " +
                           entry("constraints", "80");
  // The effects list here holds three names, with a repeat and out of order; it reads back as two
  // sorted names.
  const ExecutionSlice back =
      read_value(in_slice("A8 " + rest + " " + entry("effects", "83 61 62 61 61 61 62")), read_slice);
  EXPECT_EQ(names_in<"effects">(back, 0), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names_in<"input_routes">(back, 0), std::vector<std::string>{});
}

// Blocks with far more or fewer names than the first, a first without
// names or path, a slice of one: each read whole into the store.
TEST(ExecutionSlicesCbor, BlocksUnlikeTheFirstAreReadWhole) {
  // 300 effects make a block far larger than example_names, read before, after and between small
  // ones.
  Names many;
  for (int i = 0; i < 300; ++i) many.effects.push_back("effect." + std::to_string(1000 + i));
  const struct {
    const char* name;
    ExecutionSlice slice;
  } cases[] = {
      {"first with fewer", slice_of({{"p", example_names()}, {"q", many}, {"r.long.path", many}})},
      {"first with more", slice_of({{"p", many}, {"q", example_names()}, {"r", {}}, {"s", full_names()}})},
      {"first without names or path", slice_of({{"", {}}, {"q", full_names()}, {"r", many}})},
      {"one block", slice_of({{"only", full_names()}})},
  };
  for (const auto& c : cases) {
    const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<ExecutionSlice>::write(w, c.slice); });
    EXPECT_EQ(read_value(hex, read_slice), c.slice) << c.name;
  }
}

TEST(ExecutionSlicesCbor, OtherFormsReadTheSame) {
  // The eight block fields, reused below in reverse order and inside an indefinite map;
  // input_outputs as an empty byte string and dynamics as an indefinite array still read as
  // example_names.
  const std::string keys[] = {
      entry("block_path", text_hex("p")), entry("input_routes", "81 61 75"), entry("state_outputs", "80"),
      entry("input_outputs", "40"),  // empty byte string: empty set
      entry("dynamics", "9F 61 78 FF"), entry("next_step", "80"), entry("constraints", "80"),
      entry("effects", "80"),
  };
  // Nine entries: an unknown note, whose value holds an array with an indefinite empty map, then
  // the eight fields from last to first.
  std::string reversed = "A9 " + entry("note", "A1 61 61 82 01 BF FF");
  for (int i = 7; i >= 0; --i) reversed += " " + keys[i];
  EXPECT_EQ(read_value(in_slice(reversed), read_slice), example_slice());
  std::string indefinite = "BF";
  for (const auto& k : keys) indefinite += " " + k;
  // The same keys in written order under an indefinite map head, closed by FF.
  EXPECT_EQ(read_value(in_slice(indefinite + " FF"), read_slice), example_slice());
  // A byte-string key, a tag before the map, an empty byte string for "blocks".
  EXPECT_EQ(read_value("C6 A1 46 62 6C 6F 63 6B 73 40", read_slice), ExecutionSlice{});
}

TEST(ExecutionSlicesCbor, Refusals) {
  // Block cases go through in_slice, so each block error comes up while reading a slice.
  const std::string path = entry("block_path", text_hex("p"));
  struct Case {
    std::string hex;
    std::string error;
  };
  const std::string all_but_effects = path + " " + entry("input_routes", "80") + " " + entry("state_outputs", "80") +
                                      " " + entry("input_outputs", "80") + " " + entry("dynamics", "80") + " " +
                                      entry("next_step", "80") + " " + entry("constraints", "80");
  // 41 07 for effects is a one-byte byte string read as a list, so its byte is refused as integer
  // 7 where a string is expected.
  const Case block_cases[] = {
      {"A7 " + all_but_effects, "missing field `effects`"},
      {"A6 " + entry("input_routes", "80") + " " + entry("state_outputs", "80") + " " +
           entry("input_outputs", "80") + " " + entry("dynamics", "80") + " " + entry("next_step", "80") + " " +
           entry("constraints", "80"),
       "missing field `block_path`"},
      {"A2 " + path + " " + text_hex("block_path") + " 01", "duplicate field `block_path`"},
      {"A1 " + entry("effects", "41 07"), "invalid type: integer `7`, expected a string"},
      {"A1 " + entry("effects", "A0"), "invalid type: map, expected array"},
      {"A1 " + entry("effects", "81 01"), "invalid type: integer `1`, expected string"},
      {"A1 " + entry("block_path", "F6"), "invalid type: null, expected string"},
      {"80", "invalid type: sequence, expected map"},
  };
  for (const Case& c : block_cases) {
    EXPECT_EQ(read_error(in_slice(c.hex), read_slice), semantic(c.error)) << c.hex;
  }

  // Slice-level errors: blocks must be present once and be an array of maps; 41 03 fails on its
  // byte as integer 3.
  const Case slice_cases[] = {
      {"A0", "missing field `blocks`"},
      {"A2 " + entry("blocks", "80") + " " + entry("blocks", "80"), "duplicate field `blocks`"},
      {"A1 " + entry("blocks", "41 03"), "invalid type: integer `3`, expected struct BlockExecutionSlice"},
      {"A1 " + entry("blocks", "F6"), "invalid type: null, expected array"},
      {"A1 " + entry("blocks", "81 F6"), "invalid type: null, expected map"},
      {"F6", "invalid type: null, expected map"},
  };
  for (const Case& c : slice_cases) EXPECT_EQ(read_error(c.hex, read_slice), semantic(c.error)) << c.hex;

  const std::string slice = kEmptySliceHex;
  // Four of the six slices are present; full is the field named, though observation is absent too.
  const Case slices_cases[] = {
      {"A4 " + entry("continuous", slice) + " " + entry("dynamics", slice) + " " + entry("transition", slice) +
           " " + entry("constraint", slice),
       "missing field `full`"},
      {"A2 " + entry("dynamics", slice) + " " + entry("dynamics", slice), "duplicate field `dynamics`"},
      {"A1 " + entry("full", "80"), "invalid type: sequence, expected map"},
  };
  for (const Case& c : slices_cases) EXPECT_EQ(read_error(c.hex, read_slices), semantic(c.error)) << c.hex;
}

}  // namespace
}  // namespace kestavo
