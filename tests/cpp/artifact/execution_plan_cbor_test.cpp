/*
 * Checks the CBOR form of ExecutionPlan and BlockContext through RecordCborCodec. Fixed examples
 * pin exact bytes and sizes. full_plan and full_context fill every field with distinct values for
 * a round trip, and reordered or differently encoded documents must read to the same records.
 * Malformed documents must give exact semantic errors. A second block checks that the reader's
 * nesting budget is spent one level per map or array and is handed back once a read completes. Ids
 * are written with write_id, so their expected hex comes from that function rather than literal
 * bytes.
 */
#include "artifact/execution_plan_cbor.hpp"

#include <limits>

#include "artifact/slice_plan_cbor.hpp"
#include "model_codec/ids_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

using namespace test;

// Readers handed to read_value and read_error together with a hex document.
auto read_plan = [](CborReader& r) { return RecordCborCodec<ExecutionPlan>::read(r); };
auto read_context = [](CborReader& r) { return RecordCborCodec<BlockContext>::read(r); };

// One map entry: a key's text encoding followed by the value's hex.
std::string entry(std::string_view key, const std::string& value) { return text_hex(key) + " " + value; }

// Eleven entries, one per BlockContext field in written order; empty lists are written as empty
// arrays and output_sources as an empty map.
const std::string kExampleContextHex =
    "AB " + entry("block_id", "A2 63 69 64 78 01 67 76 65 72 73 69 6F 6E 01") + " " +
    entry("block_name", "61 67") + " " + entry("block_path", "61 67") + " " + entry("input_routes", "80") + " " +
    entry("state_slices", "80") + " " + entry("discrete_state_slices", "80") + " " + entry("param_slices", "80") +
    " " + entry("output_ports", "80") + " " + entry("state_port_ids", "80") + " " +
    entry("dstate_port_ids", "80") + " " + entry("output_sources", "A0");

// Only the id and names are set, so every list in kExampleContextHex is empty.
BlockContext example_context() {
  BlockContext c;
  c.block_id = BlockId{1, 1};
  c.block_name = "g";
  c.block_path = "g";
  return c;
}

// Every field filled with distinct values.
BlockContext full_context(std::uint32_t idx) {
  BlockContext c;
  c.block_id = BlockId{idx, 3};
  c.block_name = "car";
  c.block_path = "Root.car";
  c.input_routes = {{"u", PortId{7, 1}}, {"v", PortId{9, 5}}};
  c.state_slices = {{"x", 0, Dimension::scalar()}, {"p", 2, Dimension::vector(3)}};
  c.discrete_state_slices = {{"k", 4, Dimension::matrix(2, 2)}};
  // Two slices share the name m and one starts at the largest uint64, so the round trip must keep
  // repeated names and the 8-byte head.
  c.param_slices = {{"m", std::numeric_limits<std::uint64_t>::max(), Dimension::vector(1)},
                    {"m", 1, Dimension::scalar()}};
  c.output_ports = {{"y", PortId{11, 1}}};
  c.state_port_ids = {{"x", PortId{12, 1}}, {"p", PortId{13, 1}}};
  c.dstate_port_ids = {{"k", PortId{14, 7}}};
  c.output_sources = {{"y", "state"}, {"z", "input"}, {"w", "other"}};
  return c;
}

// One entry spanning the whole plan: it starts at 0 and has a vector shape of length total.
SlicePlan slice_plan(std::uint64_t total, std::string key) {
  SlicePlan p;
  p.slices = {SliceEntry{0, Dimension::vector(total), std::move(key)}};
  p.total_size = total;
  return p;
}

ExecutionPlan full_plan() {
  ExecutionPlan p;
  // Context ids 2, 1, 5 are out of order, so a round trip that sorted contexts would fail.
  p.contexts = {full_context(2), example_context(), full_context(5)};
  p.continuous_states_plan = slice_plan(1, "cs");
  p.continuous_tangents_plan = slice_plan(2, "ct");
  p.discrete_states_plan = slice_plan(3, "ds");
  p.parameters_plan = slice_plan(4, "pa");
  p.inputs_plan = slice_plan(5, "in");
  p.outputs_plan = slice_plan(6, "out");
  p.input_port_ids = {{"Root.u", PortId{20, 1}}, {"Root.a", PortId{21, 1}}};
  // The second route has no target, which covers the optional half of a route pair.
  p.output_routes = {{PortId{22, 1}, PortId{7, 1}}, {PortId{23, 1}, std::nullopt}};
  return p;
}

std::string context_hex(const BlockContext& c) {
  return write_hex([&](CborWriter& w) { RecordCborCodec<BlockContext>::write(w, c); });
}

TEST(ExecutionPlanCbor, ExamplesWrittenExactlyAndReadBack) {
  EXPECT_EQ(context_hex(example_context()), kExampleContextHex);
  // 179 bytes: the AB head, then each key with its one-byte text head (9, 11, 11, 13, 13, 22, 13,
  // 13, 15, 16, 15, summing to 151), and values of 15 bytes for block_id, 2 for each name and 1
  // for each empty list or map (27): 1 + 151 + 27.
  EXPECT_EQ(hex_to_bytes(kExampleContextHex).size(), 179u);
  EXPECT_EQ(read_value(kExampleContextHex, read_context), example_context());

  BlockContext slices;
  // Each slice is written as a three-item array of name, start and shape, with the shape as a
  // one-entry map.
  slices.state_slices = {{"x", 0, Dimension::scalar()}, {"v", 2, Dimension::vector(3)}};
  slices.param_slices = {{"m", 5, Dimension::matrix(2, 2)}};
  const std::string hex = context_hex(slices);
  EXPECT_NE(hex.find(entry("state_slices", "82 83 61 78 00 A1 66 53 63 61 6C 61 72 80 83 61 76 02 A1 66 56 65 63 "
                                           "74 6F 72 03")),
            std::string::npos);
  EXPECT_NE(hex.find(entry("param_slices", "81 83 61 6D 05 A1 66 4D 61 74 72 69 78 82 02 02")), std::string::npos);

  ExecutionPlan two;
  two.contexts = {example_context(), example_context()};
  const std::string plan_hex = write_hex([&](CborWriter& w) { RecordCborCodec<ExecutionPlan>::write(w, two); });
  // 3 * 11 - 1 is the length of eleven space-separated hex bytes: the nine-entry map head, the key
  // contexts with its one-byte head, and the contexts array head, here for two items.
  EXPECT_EQ(plan_hex.substr(0, 3 * 11 - 1), "A9 68 63 6F 6E 74 65 78 74 73 82");
  // continuous_tangents_plan has 24 characters, one more than fits in the text head itself, so its
  // length takes an extra byte.
  EXPECT_NE(plan_hex.find("78 18 " + bytes_to_hex("continuous_tangents_plan")), std::string::npos);
  // An empty plan still writes all nine keys, starting with an empty contexts array.
  EXPECT_EQ(write_hex([&](CborWriter& w) { RecordCborCodec<ExecutionPlan>::write(w, ExecutionPlan{}); }).substr(0, 3 * 11 - 1),
            "A9 68 63 6F 6E 74 65 78 74 73 80");
}

TEST(ExecutionPlanCbor, RoundTripKeepsEveryListInOrder) {
  const ExecutionPlan p = full_plan();
  const std::string hex = write_hex([&](CborWriter& w) { RecordCborCodec<ExecutionPlan>::write(w, p); });
  // Equality covers list order, so the repeated param names and the out-of-order contexts must
  // come back as written.
  EXPECT_EQ(read_value(hex, read_plan), p);
  // A start of 2^64 - 1 takes the 8-byte head.
  EXPECT_NE(hex.find("83 61 6D 1B FF FF FF FF FF FF FF FF"), std::string::npos);
}

TEST(ExecutionPlanCbor, OtherFormsReadTheSame) {
  // Keys reversed, an extra key, a byte-string key, an indefinite map.
  const BlockContext c = full_context(4);
  // The document opens as an indefinite map; its unknown note entry, a map holding an indefinite
  // array and an empty map, is skipped.
  std::string reversed = "BF " + entry("note", "A1 61 61 9F 80 A0 FF");
  {
    // Re-encode each field alone and put them back to front.
    const std::string fields[] = {
        entry("block_id", write_hex([&](CborWriter& w) { write_id(w, c.block_id); })),
        entry("block_name", text_hex("car")),
        "4A " + bytes_to_hex("block_path") + " " + text_hex("Root.car"),
        entry("input_routes", "9F 82 61 75 " + write_hex([&](CborWriter& w) { write_id(w, PortId{7, 1}); }) +
                                  " 82 61 76 " + write_hex([&](CborWriter& w) { write_id(w, PortId{9, 5}); }) + " FF"),
        entry("state_slices", "82 83 61 78 00 A1 66 53 63 61 6C 61 72 80 83 61 70 02 A1 66 56 65 63 74 6F 72 03"),
        entry("discrete_state_slices", "81 83 61 6B 04 A1 66 4D 61 74 72 69 78 82 02 02"),
        entry("param_slices", "82 83 61 6D 1B FF FF FF FF FF FF FF FF A1 66 56 65 63 74 6F 72 01 9F 61 6D 01 A1 66 "
                              "53 63 61 6C 61 72 80 FF"),
        entry("output_ports", "81 82 61 79 " + write_hex([&](CborWriter& w) { write_id(w, PortId{11, 1}); })),
        entry("state_port_ids", "82 82 61 78 " + write_hex([&](CborWriter& w) { write_id(w, PortId{12, 0}); }) +
                                    " 82 61 70 " + write_hex([&](CborWriter& w) { write_id(w, PortId{13, 1}); })),
        entry("dstate_port_ids", "81 82 61 6B " + write_hex([&](CborWriter& w) { write_id(w, PortId{14, 7}); })),
        // "y" twice: the later value stays.
        entry("output_sources", "A4 61 79 " + text_hex("input") + " 61 7A " + text_hex("input") + " 61 77 " +
                                    text_hex("other") + " 61 79 " + text_hex("state")),
    };
    // Appending from the last field to the first puts output_sources right after note and block_id
    // at the end.
    for (int i = 10; i >= 0; --i) reversed += " " + fields[i];
  }
  // Besides reverse order, the fields use a byte-string key for block_path, an indefinite array
  // for input_routes and an indefinite triple inside param_slices.
  EXPECT_EQ(read_value(reversed + " FF", read_context), c);

  // "contexts" as an empty byte string, a plan beginning with "output_routes",
  // a byte-string key, an extra key.
  const std::string empty_slice_plan = write_hex([](CborWriter& w) { RecordCborCodec<SlicePlan>::write(w, SlicePlan{}); });
  // Ten entries: output_routes first, empty byte strings for input_port_ids and for contexts (the
  // latter under a byte-string key), the six slice plans, and an unknown note whose map has a map
  // as its key.
  const std::string plan_hex =
      "AA " + entry("output_routes", "81 82 " + write_hex([&](CborWriter& w) { write_id(w, PortId{3, 1}); }) +
                                         " F7") +
      " " + entry("input_port_ids", "40") + " 48 " + bytes_to_hex("contexts") + " 40 " +
      entry("continuous_states_plan", empty_slice_plan) + " " + "78 18 " + bytes_to_hex("continuous_tangents_plan") + " " + empty_slice_plan +
      " " + entry("discrete_states_plan", empty_slice_plan) + " " + entry("parameters_plan", empty_slice_plan) +
      " " + entry("inputs_plan", empty_slice_plan) + " " + entry("outputs_plan", empty_slice_plan) + " " +
      entry("note", "A1 A0 80");
  // The route target written as undefined (F7) reads as no target.
  ExecutionPlan expected;
  expected.output_routes = {{PortId{3, 1}, std::nullopt}};
  EXPECT_EQ(read_value(plan_hex, read_plan), expected);
}

TEST(ExecutionPlanCbor, Refusals) {
  struct Case {
    std::string hex;
    std::string error;
  };
  // Expected id bytes come from write_id, so the cases do not hard-code its form.
  const std::string id = write_hex([](CborWriter& w) { write_id(w, BlockId{1, 1}); });
  // A missing field is reported only after the whole map is read, so a field's own error wins over
  // a missing one, and a duplicate is refused where it occurs.
  const Case context_cases[] = {
      {"A2 " + entry("block_id", id) + " " + entry("block_id", "F6"), "duplicate field `block_id`"},
      {"A9 " + entry("block_name", "61 67") + " " + entry("block_path", "61 67") + " " +
           entry("input_routes", "80") + " " + entry("state_slices", "80") + " " +
           entry("discrete_state_slices", "80") + " " + entry("param_slices", "80") + " " +
           entry("output_ports", "80") + " " + entry("state_port_ids", "80") + " " + entry("dstate_port_ids", "80"),
       "missing field `block_id`"},
      {"AA " + entry("block_id", id) + " " + entry("block_name", "61 67") + " " + entry("block_path", "61 67") +
           " " + entry("input_routes", "80") + " " + entry("state_slices", "80") + " " +
           entry("discrete_state_slices", "80") + " " + entry("param_slices", "80") + " " +
           entry("output_ports", "80") + " " + entry("state_port_ids", "80") + " " + entry("dstate_port_ids", "80"),
       "missing field `output_sources`"},
      {"A1 " + entry("state_slices", "81 83 00 A1 66 53 63 61 6C 61 72 80 61 78"),
       "invalid type: integer `0`, expected string"},
      {"A1 " + entry("state_slices", "81 82 61 78 00"), "invalid length 2, expected a tuple of size 3"},
      {"A1 " + entry("state_slices", "81 80"), "invalid length 0, expected a tuple of size 3"},
      {"A1 " + entry("state_slices", "81 40"), "invalid length 0, expected a tuple of size 3"},
      {"A1 " + entry("state_slices", "81 41 07"), "invalid type: integer `7`, expected a string"},
      {"A1 " + entry("state_slices", "41 07"), "invalid type: integer `7`, expected a tuple of size 3"},
      {"A1 " + entry("state_slices", "A0"), "invalid type: map, expected array"},
      {"A1 " + entry("state_slices", "81 F6"), "invalid type: null, expected array"},
      // Surplus items of a triple are refused.
      {"A1 " + entry("param_slices", "81 84 61 6D 05 A1 66 56 65 63 74 6F 72 03 01"),
       "invalid length 4, expected a tuple of size 3"},
      {"A1 " + entry("param_slices", "81 9F 61 6D 05 A1 66 56 65 63 74 6F 72 03 FF"), "ok"},
      {"A1 " + entry("block_name", "01"), "invalid type: integer `1`, expected string"},
      {"A1 " + entry("output_sources", "80"), "invalid type: sequence, expected map"},
      {"A1 " + entry("output_sources", "A1 61 79 01"), "invalid type: integer `1`, expected string"},
      {"A1 " + entry("output_ports", "81 81 61 79"), "invalid length 1, expected a tuple of size 2"},
      {"8B 01", "invalid type: sequence, expected map"},
  };
  // Where a list is expected, a byte string is read as a list of its bytes, which is why 41 07
  // fails on integer 7 and 40 as a triple has length 0.
  for (const Case& c : context_cases) {
    const std::string got = read_error(c.hex, read_context);
    if (c.error == "ok") {
      // Only the field read matters here: the rest of the record is missing.
      EXPECT_EQ(got, semantic("missing field `block_id`")) << c.hex;
    } else {
      EXPECT_EQ(got, semantic(c.error)) << c.hex;
    }
  }

  const std::string slice_plan = write_hex([](CborWriter& w) { RecordCborCodec<SlicePlan>::write(w, SlicePlan{}); });
  // With only contexts present, continuous_states_plan is the field named as missing. Missing
  // field idx comes from the id reader meeting an empty map.
  const Case plan_cases[] = {
      {"A1 " + entry("contexts", "80"), "missing field `continuous_states_plan`"},
      {"A1 " + entry("contexts", "41 07"), "invalid type: integer `7`, expected struct BlockContext"},
      {"A1 " + entry("contexts", "81 80"), "invalid type: sequence, expected map"},
      {"A1 " + entry("contexts", "F6"), "invalid type: null, expected array"},
      {"A2 " + entry("contexts", "80") + " 48 " + bytes_to_hex("contexts") + " 80", "duplicate field `contexts`"},
      {"A1 " + entry("output_routes", "41 05"), "invalid type: integer `5`, expected a tuple of size 2"},
      {"A1 " + entry("output_routes", "81 40"), "invalid length 0, expected a tuple of size 2"},
      {"A1 " + entry("output_routes", "81 82 A0 F6"), "missing field `idx`"},
      {"A1 " + entry("output_routes", "81 A0"), "invalid type: map, expected array"},
      {"A1 " + entry("output_routes", "81 01"), "invalid type: integer `1`, expected array"},
      {"A1 " + entry("output_routes", "A0"), "invalid type: map, expected array"},
      {"A1 " + entry("continuous_states_plan", "F6"), "invalid type: null, expected map"},
      {"89 80", "invalid type: sequence, expected map"},
  };
  for (const Case& c : plan_cases) EXPECT_EQ(read_error(c.hex, read_plan), semantic(c.error)) << c.hex;
}

}  // namespace
}  // namespace kestavo

namespace kestavo {
namespace {

using namespace test;

// Each map, array and shape map holds one level while it is read: a scalar
// slice entry inside a context inside the plan stands seven levels deep.
TEST(ExecutionPlanCbor, NestingBudget) {
  // The levels are the plan map, the contexts array, the context map, the state_slices array, the
  // slice triple, the shape map and Scalar's empty array: seven in all.
  ExecutionPlan p;
  BlockContext c;
  c.state_slices = {{"x", 0, Dimension::scalar()}};
  p.contexts = {c};
  const std::string doc = hex_to_bytes(write_hex([&](CborWriter& w) { RecordCborCodec<ExecutionPlan>::write(w, p); }));
  // A budget of six runs out at the seventh level, and error().debug() names
  // RecursionLimitExceeded.
  const std::pair<std::uint32_t, std::string> cases[] = {{7, "ok"}, {6, "RecursionLimitExceeded"}};
  for (const auto& [budget, expected] : cases) {
    CborReader r(doc, budget);
    auto back = RecordCborCodec<ExecutionPlan>::read(r);
    EXPECT_EQ(back.ok() ? std::string("ok") : back.error().debug(), expected) << budget;
    if (back.ok()) {
      EXPECT_EQ(*back, p);
      // After a successful read the whole budget is left, so each level gives back what it took
      // when it closes.
      EXPECT_EQ(r.budget_left(), budget);
    }
  }
}

}  // namespace
}  // namespace kestavo
