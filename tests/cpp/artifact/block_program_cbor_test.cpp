#include "artifact/block_program_cbor.hpp"

#include "ir/expr_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/expr_test_support.hpp"

namespace kestavo {
namespace {

using namespace test;
using test::call;
using test::literal;
using test::signal;
using test::S;
using test::V;

auto read_program = [](CborReader& r) { return RecordCborCodec<BlockProgram>::read(r); };
auto read_programs = [](CborReader& r) { return BlockProgramsCborCodec::read(r); };

const std::string kExampleHex =
    "A1 61 62 A8 64 70 61 74 68 61 62 6D 73 74 61 74 65 5F 6F 75 74 70 75 74 73 A0 6D 69 6E 70 75 74 5F 6F 75 74 "
    "70 75 74 73 A0 68 64 79 6E 61 6D 69 63 73 A0 69 6E 65 78 74 5F 73 74 65 70 A0 6B 63 6F 6E 73 74 72 61 69 6E "
    "74 73 A0 67 65 66 66 65 63 74 73 A0 73 65 66 66 65 63 74 5F 6F 75 74 70 75 74 5F 70 61 74 68 73 A0";

// Every map filled with a distinct entry.
BlockProgram full_program(std::string path) {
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

BlockProgram empty_program(std::string path) {
  BlockProgram p;
  p.path = std::move(path);
  return p;
}

std::string entry(std::string_view key, const std::string& value) { return text_hex(key) + " " + value; }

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
  EXPECT_NE(write_hex([&](CborWriter& w) { RecordCborCodec<BlockProgram>::write(w, p); })
                .find(text_hex("effect_output_paths") + " A1 61 65 61 66"),
            std::string::npos);
}

TEST(BlockProgramCbor, RoundTripKeepsKeyAndPathApart) {
  BlockProgramMap programs;
  programs.emplace("Root.b", full_program("Root.b"));
  programs.emplace("Root.a", full_program("Root.other"));
  const std::string hex = write_hex([&](CborWriter& w) { BlockProgramsCborCodec::write(w, programs); });
  EXPECT_EQ(read_value(hex, read_programs), programs);
}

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
  ASSERT_EQ(back.size(), 1u);
  const BlockProgram& p = back.at("b");
  EXPECT_EQ(p.path, "q");
  ASSERT_EQ(p.dynamics.size(), 1u);
  EXPECT_EQ(p.dynamics.at("x"), literal(JsonValue(true)));
  EXPECT_EQ(p.effect_output_paths.at("e"), "g");
  EXPECT_TRUE(p.state_outputs.empty());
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
  for (const Case& c : cases) EXPECT_EQ(read_error(c.hex, read_program), semantic(c.error)) << c.hex;
  EXPECT_EQ(read_error("A1 41 62 A0", read_programs), semantic("invalid type: bytes, expected string"));
  EXPECT_EQ(read_error("80", read_programs), semantic("invalid type: sequence, expected map"));
}

}  // namespace
}  // namespace kestavo
