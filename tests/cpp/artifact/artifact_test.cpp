/*
 * Tests the compiled-plan artifact: a CBOR document (a two-entry envelope map of `schema_version`
 * and `plan`) that is compressed into a zstd frame. The helpers write a plan, split its map into
 * raw key and value bytes with `plan_entries`, then reassemble or corrupt them with `without`,
 * `with_value`, `map_of` and `envelope`. This lets each case hand the reader byte-exact or
 * deliberately broken input. Most cases are read both as a plain document and inside a zstd frame,
 * and must give the same text. Other tests pin the exact bytes written, the writer's refusals, and
 * the reader's refusal of huge claimed items from their heads alone, without taking in their
 * content.
 */
#include "artifact/artifact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "artifact/block_program_cbor.hpp"
#include "artifact/compiled_plan_cbor.hpp"
#include "artifact/effect_layout_cbor.hpp"
#include "artifact/jacobian_plan_cbor.hpp"
#include "artifact/routing_cbor.hpp"
#include "artifact/schedule_cbor.hpp"
#include "artifact/slice_plan_cbor.hpp"
#include "artifact/zstd_stream.hpp"
#include "codec/cbor_writer.hpp"
#include "compiler/compile.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/port_cbor.hpp"
#include "ir/resource_cbor.hpp"
#include "plan/diagnostic_cbor.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/system_ir_generator.hpp"
#include "testing/zstd_frame.hpp"

namespace kestavo {
namespace {

using test::bytes_to_hex;
using test::hex_to_bytes;

// One error carrying a location and help, and one warning with neither, so both the filled and the
// null forms of those fields are written.
CompiledPlan diagnostics_plan() {
  Diagnostic first{DiagnosticLevel::Error, "kestavo::check::unknown_signal", "no signal `Root.q`",
                   std::string("Root.a"), std::string("declare it first")};
  Diagnostic second{DiagnosticLevel::Warning, "kestavo::check::unused", "unused output", std::nullopt, std::nullopt};
  return CompiledPlan::diagnostics_only({first, second});
}

// One CBOR text item, used to build keys and values by hand.
std::string cbor_text(std::string_view s) {
  std::string out;
  CborWriter(out).text(s);
  return out;
}

// One CBOR unsigned integer in its shortest head.
std::string cbor_uint(std::uint64_t v) {
  std::string out;
  CborWriter(out).uint(v);
  return out;
}

// The plan map's entries as (key, value bytes), in written order.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes the plan, then walks its map entry by entry. Each value's bytes are cut from the document
// between the reader's position before and after `skip`, so they are kept exactly as written,
// whatever their kind. Keys come out in written order.
Entries plan_entries(const CompiledPlan& plan) {
  std::string doc;
  CborWriter w(doc);
  write_compiled_plan(w, plan);
  CborReader r(doc);
  Entries out;
  CborMapCursor map = r.begin_map().value();
  while (r.next_entry(map).value()) {
    std::string key = r.read_text().value();
    const auto start = static_cast<std::size_t>(r.position());
    EXPECT_TRUE(r.skip().ok());
    out.emplace_back(std::move(key), doc.substr(start, static_cast<std::size_t>(r.position()) - start));
  }
  return out;
}

// A definite-length map whose head counts the entries given. For 17 entries that head is 0xB1.
// Values are appended raw, so a case can splice in any bytes at all.
std::string map_of(const Entries& entries) {
  std::string out;
  CborWriter(out).map(entries.size());
  for (const auto& [k, v] : entries) out += cbor_text(k) + v;
  return out;
}

// The schema version this reader takes, and its CBOR head (one byte).
constexpr std::uint64_t kVersion = kCompiledPlanSchemaVersion;
// Holding this in one byte requires a version below 24.
const std::string kVersionHead = cbor_uint(kVersion);

// A definite map of two entries with `schema_version` first. The plan bytes go in unchecked, so
// broken plans can be wrapped too.
std::string envelope(std::string_view plan_map, std::uint64_t version = kVersion) {
  return "\xA2" + cbor_text("schema_version") + cbor_uint(version) + cbor_text("plan") + std::string(plan_map);
}

// Folds a result into one comparable string: "ok" on success, else the error's text.
std::string text_of(const ArtifactResult<CompiledPlan>& r) { return r.ok() ? "ok" : r.error().text; }

// Drops every entry under each key, duplicates included. A key that is absent changes nothing.
Entries without(Entries e, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) std::erase_if(e, [&](const auto& x) { return x.first == k; });
  return e;
}

// Replaces the value of every entry under `key`. If no entry has that key, the list comes back
// unchanged.
Entries with_value(Entries e, std::string_view key, std::string value) {
  for (auto& x : e) {
    if (x.first == key) x.second = value;
  }
  return e;
}

// The document prefix is 23 bytes: the map head A2 (1), the `schema_version` key (15), the version
// head (1), the `plan` key (5), and the plan's 17-entry map head B1 (1).
TEST(Artifact, DocumentPrefixAndFrame) {
  const std::string doc = encode_artifact_document(diagnostics_plan()).value();
  EXPECT_EQ(bytes_to_hex(doc.substr(0, 23)),
            "A2 6E 73 63 68 65 6D 61 5F 76 65 72 73 69 6F 6E " + bytes_to_hex(kVersionHead) + " 64 70 6C 61 6E B1");
  // `routing` is the first key written in the plan, eight bytes from 0x67 on.
  EXPECT_EQ(doc.substr(23, 8), cbor_text("routing"));
  const std::string bytes = write_artifact(diagnostics_plan()).value();
  // The zstd magic number, then a frame header descriptor of zero.
  EXPECT_EQ(bytes_to_hex(bytes.substr(0, 5)), "28 B5 2F FD 00");
  ArtifactResult<CompiledPlan> back = read_artifact(bytes);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back->diagnostics, diagnostics_plan().diagnostics);
  // A diagnostics-only plan reads back with all four optional parts absent.
  EXPECT_FALSE(back->routing || back->schedule || back->layout || back->execution_plan);
  // Written again: the same bytes.
  EXPECT_EQ(write_artifact(*back).value(), bytes);
}

// Pins every byte of a diagnostics-only plan. The four optional parts are null (F6), lists are
// empty arrays (80) and tables are empty maps (A0). Each of the six execution slices is a
// one-entry map holding an empty `blocks` array. The single diagnostic is a five-entry map whose
// location and help are null.
TEST(Artifact, DiagnosticsOnlyPlanMap) {
  const CompiledPlan plan = CompiledPlan::diagnostics_only({diagnostics_plan().diagnostics[1]});
  std::string bytes;
  CborWriter w(bytes);
  write_compiled_plan(w, plan);
  // A6 heads a map of six entries, one per slice name.
  std::string slices = "A6";
  for (const char* name : {"full", "continuous", "dynamics", "transition", "constraint", "observation"}) {
    slices += " " + test::text_hex(name) + " A1 " + test::text_hex("blocks") + " 80";
  }
  const std::string diagnostic = "A5 " + test::text_hex("level") + " " + test::text_hex("Warning") + " " +
                                 test::text_hex("code") + " " +
                                 test::text_hex("kestavo::check::unused") + " " + test::text_hex("message") + " " +
                                 test::text_hex("unused output") + " " + test::text_hex("location") + " F6 " +
                                 test::text_hex("help") + " F6";
  auto key = [](const char* k) { return test::text_hex(k); };
  const std::string expected =
      "B1 " + key("routing") + " F6 " + key("schedule") + " F6 " + key("layout") + " F6 " + key("execution_plan") +
      " F6 " + key("execution_order") + " 80 " + key("execution_slices") + " " + slices + " " +
      key("jacobian_plans") + " 80 " + key("signal_to_port") + " A0 " + key("port_metadata") + " A0 " +
      key("param_defaults") + " A0 " + key("state_defaults") + " A0 " + key("discrete_state_defaults") + " A0 " +
      key("block_interfaces") + " A0 " + key("block_programs") + " A0 " + key("resources") + " A0 " +
      key("effect_layout") + " A3 " + key("effect_layout") + " A0 " + key("ordered_paths") + " 80 " +
      key("total_size") + " 00 " + key("diagnostics") + " 81 " + diagnostic;
  EXPECT_EQ(bytes_to_hex(bytes), expected);
  CborReader r(bytes);
  CompiledPlan back = read_compiled_plan(r).value();
  // The reader consumes exactly the bytes the writer produced, no more and no fewer.
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(back.diagnostics, plan.diagnostics);
  EXPECT_TRUE(back.execution_slices.full.blocks.empty() && back.effect_layout.ordered_paths.empty());
}

// Envelope rules, as the cases show. Key order is free, indefinite maps and byte-string keys are
// taken, unknown keys are skipped, and a leading tag (D8 2A, tag 42) is ignored. When the version
// is older, a bad plan is still reported before the version mismatch. A version that is negative,
// 2^32 or text is refused as a type error.
TEST(Artifact, EnvelopeReading) {
  const std::string plan_map = map_of(plan_entries(diagnostics_plan()));
  // A plan map whose `execution_order` is null, used where the plan must fail to decode.
  const std::string bad_plan = "\xA1" + cbor_text("execution_order") + "\xF6";
  const std::string version = cbor_text("schema_version") + kVersionHead;
  const std::string plan = cbor_text("plan") + plan_map;
  const std::string ok = "ok";
  const struct {
    const char* name;
    std::string doc;
    std::string text;
  } cases[] = {
      {"plan first", "\xA2" + plan + version, ok},
      {"indefinite", "\xBF" + version + plan + "\xFF", ok},
      {"byte-string keys", "\xA2\x4Eschema_version" + kVersionHead + "\x44plan" + plan_map, ok},
      {"unknown keys", "\xA4" + cbor_text("x") + "\x9F\x01\xFF" + version + cbor_text("y") + "\xF6" + plan, ok},
      {"tag before", "\xD8\x2A" + envelope(plan_map), ok},
      {"older version", envelope(plan_map, kVersion - 1),
       "unsupported compiled plan schema version " + std::to_string(kVersion - 1) + "; expected " +
           std::to_string(kVersion)},
      {"older version, bad plan", envelope(bad_plan, kVersion - 1),
       "Semantic(None, \"invalid type: null, expected array\")"},
      {"neither key", "\xA0", "Semantic(None, \"missing field `schema_version`\")"},
      {"version only", "\xA1" + version, "Semantic(None, \"missing field `plan`\")"},
      {"negative version", "\xA2" + cbor_text("schema_version") + "\x20" + plan,
       "Semantic(None, \"unexpected negative integer\")"},
      {"version 2^32", "\xA2" + cbor_text("schema_version") + cbor_uint(std::uint64_t{1} << 32) + plan,
       "Semantic(None, \"invalid value: integer `4294967296`, expected u32\")"},
      {"version as text", "\xA2" + cbor_text("schema_version") + cbor_text(std::to_string(kVersion)) + plan,
       "Semantic(None, \"invalid type: string, expected integer\")"},
      {"array", "\x82" + kVersionHead + plan_map, "Semantic(None, \"invalid type: sequence, expected map\")"},
      {"plan twice", "\xA3" + version + plan + plan, "Semantic(None, \"duplicate field `plan`\")"},
      {"cut short", envelope(plan_map).substr(0, 40),
       "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
      {"bad head", "\xA2" + cbor_text("schema_version") + "\x1C", "Syntax(16)"},
  };
  // Each case must give the same text whether read as a document or inside a zstd frame.
  for (const auto& c : cases) {
    // In "bad head", 0x1C is a reserved additional-information value. It sits at offset 16, after
    // the map head (1) and the `schema_version` key (15), and that offset is what `Syntax(16)`
    // reports.
    EXPECT_EQ(text_of(read_artifact_document(c.doc)), c.text) << c.name;
    EXPECT_EQ(text_of(read_artifact(test::zstd_frame(c.doc))), c.text) << c.name;
  }
}

// Plan map rules. Keys may come in any order, and unknown keys are skipped however they are
// nested, as long as they fit the depth limit. The optional parts and the default tables may be
// absent, but a null given for a table or a list is refused. A key repeated, even once as text and
// once as bytes, is a duplicate. Keys longer than 4096 bytes are refused.
TEST(Artifact, PlanMapReading) {
  const Entries all = plan_entries(diagnostics_plan());
  const std::string ok = "ok";
  auto sem = [](const std::string& m) { return "Semantic(None, \"" + m + "\")"; };
  // The entries in reverse of their written order.
  Entries reordered(all.rbegin(), all.rend());
  std::string indefinite = "\xBF";
  for (const auto& [k, v] : all) indefinite += cbor_text(k) + v;
  indefinite += "\xFF";
  Entries dup_routing = all;
  dup_routing.emplace_back("routing", "\xF6");
  // Keys match case-sensitively, so `Layout` is an unknown key and may repeat. `layout` itself is
  // optional, so removing it is accepted.
  Entries capital = without(all, {"layout"});
  capital.emplace_back("Layout", cbor_text("anything"));
  capital.emplace_back("Layout", "\x80");
  Entries long_key = all;
  long_key.emplace_back(std::string(4096, 'k'), "\x01");
  Entries longer_key = all;
  longer_key.emplace_back(std::string(4097, 'k'), "\x01");
  Entries simple16 = all;
  // F0 is the simple value 16.
  simple16.emplace_back("odd", "\xF0");
  // Arrays nested n deep as an unknown value.
  auto nested = [&](std::size_t n) {
    Entries e = all;
    // n bytes of 0x81 (arrays of one element) around a final 0x00. Counting the envelope and plan
    // maps, 2046 arrays make 2048 levels, and one more array is refused.
    e.emplace_back("deep", std::string(n, '\x81') + std::string(1, '\0'));
    return e;
  };
  std::string layout_twice = map_of(all);
  // The byte-string key 0x46 `layout` added below counts as the same key as the text `layout`
  // already present.
  layout_twice[0] = static_cast<char>(0xB2);  // 18 entries
  layout_twice += "\x46layout\xF6";
  const struct {
    const char* name;
    std::string plan;
    std::string text;
  } cases[] = {
      {"reordered", map_of(reordered), ok},
      {"indefinite", indefinite, ok},
      {"required keys only",
       map_of(without(all, {"routing", "schedule", "layout", "execution_plan", "state_defaults",
                            "discrete_state_defaults"})),
       ok},
      {"empty", "\xA0", sem("missing field `execution_order`")},
      {"first missing in key order", map_of(without(all, {"diagnostics", "param_defaults"})),
       sem("missing field `param_defaults`")},
      {"defaulted key null", map_of(with_value(all, "state_defaults", "\xF6")),
       sem("invalid type: null, expected map")},
      {"list key null", map_of(with_value(all, "diagnostics", "\xF6")), sem("invalid type: null, expected array")},
      {"routing twice", map_of(dup_routing), sem("duplicate field `routing`")},
      {"layout as text and bytes", layout_twice, sem("duplicate field `layout`")},
      {"layout undefined", map_of(with_value(all, "layout", "\xF7")), ok},
      {"capital Layout unknown, repeated", map_of(capital), ok},
      {"diagnostics as empty bytes", map_of(with_value(all, "diagnostics", "\x40")), ok},
      {"plan as array", "\x91" + std::string(17, '\xF6'), sem("invalid type: sequence, expected map")},
      {"null plan", "\xF6", sem("invalid type: null, expected map")},
      {"key of 4096 bytes", map_of(long_key), ok},
      {"key of 4097 bytes", map_of(longer_key), sem("invalid type: string, expected str or bytes")},
      {"simple value 16", map_of(simple16), sem("invalid type: simple, expected known simple value")},
      {"2046 levels skipped", map_of(nested(2046)), ok},
      {"2047 levels", map_of(nested(2047)), "RecursionLimitExceeded"},
      {"unknown value cut short", map_of(all) .substr(0, 1) + cbor_text("zz") + "\x82\x01",
       "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(read_artifact_document(envelope(c.plan))), c.text) << c.name;
    EXPECT_EQ(text_of(read_artifact(test::zstd_frame(envelope(c.plan)))), c.text) << c.name;
  }
  // Required keys only: the optional parts none, the default tables empty.
  CompiledPlan p = read_artifact_document(envelope(map_of(without(all, {"routing", "state_defaults"})))).value();
  EXPECT_FALSE(p.routing.has_value());
  EXPECT_TRUE(p.state_defaults.empty());
}

// Errors in the zstd input are reported before any error in the document inside it. A bad plan
// followed by a cut frame or by trailing garbage gives the frame error. A second whole artifact
// after the first is taken without complaint.
TEST(Artifact, CompressionFailuresComeFirst) {
  const std::string good = write_artifact(diagnostics_plan()).value();
  // A plan map with no entries fails on its first required key, `execution_order`.
  const std::string bad_doc = envelope("\xA0");  // decodes to a missing field
  const std::string bad = test::zstd_frame(bad_doc);
  const struct {
    const char* name;
    std::string input;
    std::string text;
  } cases[] = {
      {"empty", "", "incomplete frame"},
      {"cut", good.substr(0, good.size() - 2), "incomplete frame"},
      {"zero bytes after", good + std::string(8, '\0'), "Unknown frame descriptor"},
      {"plain CBOR", encode_artifact_document(diagnostics_plan()).value(), "Unknown frame descriptor"},
      {"second artifact after", good + good, "ok"},
      {"bad plan, then a cut frame", bad + good.substr(0, 9), "incomplete frame"},
      {"bad plan, then garbage", bad + "garbage!", "Unknown frame descriptor"},
      {"bad plan", bad, "Semantic(None, \"missing field `execution_order`\")"},
      {"bad version, then garbage", test::zstd_frame(envelope(map_of(plan_entries(diagnostics_plan())), kVersion + 1)) + "!!!!",
       "Unknown frame descriptor"},
  };
  // Only the framed reader is used here, since the inputs are compressed or meant to be.
  for (const auto& c : cases) EXPECT_EQ(text_of(read_artifact(c.input)), c.text) << c.name;
}

// The document is decompressed in windows, yet a syntax error's offset must count from the
// document's first byte, the same as when the document is read plainly.
TEST(Artifact, SyntaxOffsetsCountFromTheDocumentStart) {
  // A big unknown value pushes a bad key far past the first windows.
  Entries e = plan_entries(diagnostics_plan());
  e.emplace_back("big", cbor_text(std::string(300000, 'b')));
  // `plan_entries` gives 17 entries, and with `big` added the head `map_of` writes here is 0xB2
  // for 18 entries.
  std::string plan = map_of(e);
  plan[0] = static_cast<char>(0xB3);  // one more entry: a key that is not UTF-8
  // 0x62 heads a text of two bytes, C3 28. C3 starts a two-byte UTF-8 sequence, but 28 is not a
  // continuation byte.
  const std::string doc = envelope(plan + "\x62\xC3\x28");
  // The offset reported is that of the key's head, three bytes from the end.
  const std::size_t key_offset = doc.size() - 3;
  const std::string expected = "Syntax(" + std::to_string(key_offset) + ")";
  EXPECT_EQ(text_of(read_artifact_document(doc)), expected);
  EXPECT_EQ(text_of(read_artifact(test::zstd_frame(doc))), expected);
}

// A parameter default nested `depth` arrays deep.
CompiledPlan plan_with_nested_default(std::size_t depth) {
  CompiledPlan plan = diagnostics_plan();
  JsonValue v = JsonValue(std::uint64_t{1});
  // Each pass wraps the value built so far in a one-element array. Depth 0 leaves the bare 1, and
  // depth 2 gives [[1]].
  for (std::size_t i = 0; i < depth; ++i) {
    JsonValue::Array a;
    a.push_back(std::move(v));
    v = JsonValue(std::move(a));
  }
  plan.param_defaults.emplace("Root.k::p", std::move(v));
  return plan;
}

// Documents of several MiB cross the writer's buffer many times: the
// artifact is still the document written whole and compressed at once.
TEST(Artifact, LargePlanWritesTheBytesOfTheWholeDocument) {
  // A thousand generated blocks are enough to push the plan's document past 2 MiB, as checked
  // below.
  test::GeneratedSystemShape shape;
  shape.blocks = 1000;
  const CompiledPlan plan = compile_system_ir_inner(test::generate_system_ir(shape)).value();
  std::string whole;
  CborWriter w(whole);
  // The envelope is written by hand into one buffer, to serve as the reference for the streamed
  // writer.
  w.map(2);
  w.text("schema_version");
  w.uint(kCompiledPlanSchemaVersion);
  w.text("plan");
  write_compiled_plan(w, plan);
  ASSERT_GT(whole.size(), std::size_t{2} << 20);
  // The writer's own depth tracking agrees with an independent count of the document's nesting.
  EXPECT_EQ(w.max_depth(), test::max_nesting(whole));
  const std::string document = encode_artifact_document(plan).value();
  EXPECT_TRUE(document == whole);
  const std::string artifact = write_artifact(plan).value();
  // The artifact must equal compressing the whole reference document in one frame, and a round
  // trip through reading must reproduce it.
  EXPECT_TRUE(artifact == test::zstd_frame(whole));
  EXPECT_TRUE(write_artifact(read_artifact(artifact).value()).value() == artifact);
}

TEST(Artifact, WriterRefusesWhatCouldNotBeReadBack) {
  // Envelope, plan and the defaults table hold three levels.
  const std::size_t at_budget = kArtifactNestingBudget - 3;
  ArtifactResult<std::string> fits = write_artifact(plan_with_nested_default(at_budget));
  ASSERT_TRUE(fits.ok()) << fits.error().text;
  EXPECT_EQ(text_of(read_artifact(*fits)), "ok");
  // One array past the budget: the writer refuses it rather than produce an artifact the reader
  // would reject.
  ArtifactResult<std::string> deeper = write_artifact(plan_with_nested_default(at_budget + 1));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().text,
            "Value(\"the plan nests more than 2048 levels deep and could not be read back\")");
}

// Each doubling builds an `add` node whose two arguments are the same tree. In memory the nodes
// are shared, but written out in full, N nodes become 2N+1. Starting from one literal, 24
// doublings give 2^25 − 1 = 33554431 nodes, past the 10000000 limit.
TEST(Artifact, WriterRefusesSharedTreesTooLargeToWrite) {
  ExprNode x(ExprNode::Literal{DType::Float, Dimension::scalar(), JsonValue(1.5)});
  for (int i = 0; i < 24; ++i) x = ExprNode(ExprNode::Expr{"add", {x, x}, {}, std::nullopt, std::nullopt, std::nullopt});
  CompiledPlan plan = diagnostics_plan();
  JacobianPlan j;
  j.expression = x;
  plan.jacobian_plans.push_back(std::move(j));
  ArtifactResult<std::string> out = write_artifact(plan);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text, "Value(\"the plan's expressions would be written as more than 10000000 nodes\")");
}

// One zstd frame (no content size, a 128 KiB window) whose content is
// `head`, then `run` bytes of `fill`, then `tail`; the run is written as RLE
// blocks, four bytes of frame for every 128 KiB of content.
std::string frame_with_run(std::string_view head, char fill, std::uint64_t run, std::string_view tail) {
  constexpr std::uint64_t kBlock = std::uint64_t{128} << 10;
  // A window descriptor of 0x38 has exponent 7 and mantissa 0, giving a window of 2^(10+7) bytes,
  // 128 KiB.
  std::string out = hex_to_bytes("28 B5 2F FD 00 38");
  auto block_header = [&](bool last, std::uint32_t type, std::uint64_t size) {
    // A zstd block header is three little-endian bytes: bit 0 marks the last block, bits 1–2 give
    // the type (0 raw, 1 RLE), and the size starts at bit 3. A full RLE block is 131072 << 3 | 2 =
    // 0x100002, written as 02 00 10.
    const auto h = static_cast<std::uint32_t>((last ? 1u : 0u) | (type << 1) | (size << 3));
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>((h >> (8 * i)) & 0xFF));
  };
  // Splits the bytes into raw blocks of at most 128 KiB. The do-while writes one empty block for
  // empty input, so an empty tail still carries the last-block flag that ends the frame.
  auto raw = [&](std::string_view bytes, bool last) {
    do {
      const std::size_t n = std::min<std::size_t>(bytes.size(), kBlock);
      block_header(last && n == bytes.size(), 0, n);
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } while (!bytes.empty());
  };
  raw(head, false);
  // Each RLE block holds its fill byte once. 2 GiB at 128 KiB per block is 16384 blocks of four
  // bytes each, 64 KiB of frame in total.
  for (std::uint64_t left = run; left > 0;) {
    const std::uint64_t n = std::min(left, kBlock);
    block_header(false, 1, n);
    out.push_back(fill);
    left -= n;
  }
  raw(tail, true);
  return out;
}

// 2^31 bytes, the size that the heads below claim.
constexpr std::uint64_t k2GiB = std::uint64_t{1} << 31;

// A 2 GiB `dim` byte string must be refused from its head, wherever it is read: inside a frame
// whose content really holds the whole run, inside a frame cut a few bytes after the head, or as a
// plain document that ends at the head.
TEST(Artifact, AShapeGivenAsAHugeByteStringIsRefusedFromItsHead) {
  // A port record whose `dim` is a byte string of 2 GiB: its bytes would be
  // the counts of a shape of 2147483648 dimensions.
  const std::string record = hex_to_bytes("A4 " + test::text_hex("name") + " " + test::text_hex("y") + " " +
                                          test::text_hex("path") + " " + test::text_hex("Root.b::y") + " " +
                                          test::text_hex("dtype") + " " + test::text_hex("Float") + " " +
                                          test::text_hex("dim") + " 5A 80 00 00 00");
  const Entries all = plan_entries(diagnostics_plan());
  // The plan map keeps its 17-entry head. Entries up to `port_metadata` go before the run, and the
  // rest go in `tail`, after it.
  std::string head = "\xB1";
  std::string tail;
  bool after = false;
  for (const auto& [k, v] : all) {
    if (k == "port_metadata") {
      // `port_metadata` becomes a one-entry map whose record ends in the huge `dim` head, so the
      // run that follows is that byte string's content.
      head += cbor_text(k) + "\xA1" + cbor_text("Root.b::y") + record;
      after = true;
    } else {
      (after ? tail : head) += cbor_text(k) + v;
    }
  }
  head = envelope(head);
  const std::string expected =
      "Semantic(None, \"Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 2147483648D\")";
  // The whole 2 GiB in 64 KiB of artifact (what reading it all would have
  // said), the head with a few bytes after it, and the head alone.
  const std::string whole = frame_with_run(head, '\x07', k2GiB, tail);
  // Under 70 KiB of artifact for a 2 GiB document, which shows the run was written as RLE blocks.
  EXPECT_LT(whole.size(), std::size_t{70} << 10);
  EXPECT_EQ(text_of(read_artifact(whole)), expected);
  EXPECT_EQ(text_of(read_artifact(test::zstd_frame(head + std::string(16, '\x07')))), expected);
  EXPECT_EQ(text_of(read_artifact_document(head)), expected);
}

// A document of `prefix` followed by as many bytes 0x07 as `claimed`, made
// up only as the reader asks for them, 4 KiB at a time; it counts what it
// hands out.
class MadeUpRun final : public CborSource {
 public:
  // `claimed` is the count of 0x07 bytes the source will hand out after the prefix.
  MadeUpRun(std::string prefix, std::uint64_t claimed) : prefix_(std::move(prefix)), left_(claimed) {}
  // The first call hands out the prefix whole. Each later call appends up to 4096 bytes of 0x07
  // until the claimed count is used up, and returns false once nothing is left.
  bool fill(std::string& out) override {
    if (!prefix_sent_) {
      prefix_sent_ = true;
      out += prefix_;
      served_ += prefix_.size();
      return true;
    }
    if (left_ == 0) return false;
    const std::uint64_t n = std::min<std::uint64_t>(left_, 4096);
    out.append(static_cast<std::size_t>(n), '\x07');
    left_ -= n;
    served_ += n;
    return true;
  }
  // The total bytes handed out so far, prefix included. The tests compare it against the prefix
  // plus one piece.
  std::uint64_t served() const { return served_; }

 private:
  std::string prefix_;
  bool prefix_sent_ = false;
  std::uint64_t left_;
  std::uint64_t served_ = 0;
};

// Shows a CBOR result as "ok" or as its error's debug text, to compare against the expected
// strings.
template <class T>
std::string outcome_text(const CborResult<T>& r) {
  return r.ok() ? "ok" : r.error().debug();
}

// Each record or table field is given a head claiming 2 GiB. When the field's type takes no such
// item, the reader must refuse it from the head alone. Where a reader expects a sequence and gets
// bytes, it reads the first 0x07 as the integer 7, which the "integer `7`" messages name.
TEST(Artifact, FieldsOfAWrongKindAreRefusedFromTheirHeads) {
  using test::text_hex;
  // Heads that claim 2 GiB of content: a byte string and a map.
  const std::string bytes = " 5A 80 00 00 00";
  // BA heads a map whose entry count follows in four bytes, here 2^31.
  const std::string map = " BA 80 00 00 00";
  auto sem = [](const std::string& m) { return "Semantic(None, \"" + m + "\")"; };
  const std::string too_many = sem("Invalid dimension: Only 0D, 1D, 2D dimensions are supported, got 2147483648D");
  using Read = std::function<std::string(CborReader&)>;
  const Read port = [](CborReader& r) { return outcome_text(RecordCborCodec<PortIr>::read(r)); };
  const Read jacobian = [](CborReader& r) { return outcome_text(RecordCborCodec<JacobianRequestIr>::read(r)); };
  const Read resource = [](CborReader& r) { return outcome_text(RecordCborCodec<ResourceIr>::read(r)); };
  const Read diagnostics = [](CborReader& r) { return outcome_text(DiagnosticsCborCodec::read(r)); };
  const Read effects = [](CborReader& r) { return outcome_text(RecordCborCodec<EffectLayout>::read(r)); };
  const Read slices = [](CborReader& r) { return outcome_text(RecordCborCodec<SlicePlan>::read(r)); };
  const Read graph = [](CborReader& r) { return outcome_text(read_graph(r)); };
  const Read routing = [](CborReader& r) { return outcome_text(RecordCborCodec<Routing>::read(r)); };
  const Read program = [](CborReader& r) { return outcome_text(RecordCborCodec<BlockProgram>::read(r)); };
  const struct {
    const char* field;
    Read read;
    std::string prefix_hex;
    std::string text;
  } cases[] = {
      {"port dim: bytes", port, "A4 " + text_hex("name") + " " + text_hex("y") + " " + text_hex("dim") + bytes,
       too_many},
      {"port name: bytes", port, "A4 " + text_hex("name") + bytes, sem("invalid type: bytes, expected string")},
      {"port name: map", port, "A4 " + text_hex("name") + map, sem("invalid type: map, expected string")},
      {"port dim: map", port, "A4 " + text_hex("dim") + map, sem("invalid type: map, expected array")},
      {"jacobian output_dim: bytes", jacobian, "A1 " + text_hex("output_dim") + bytes, too_many},
      {"resource output_dim: bytes", resource, "A1 " + text_hex("output_dim") + bytes, too_many},
      {"resource input_dims: bytes", resource, "A1 " + text_hex("input_dims") + bytes,
       sem("invalid type: integer `7`, expected array")},
      {"diagnostics: bytes", diagnostics, bytes, sem("invalid type: integer `7`, expected struct Diagnostic")},
      {"effect ordered_paths: bytes", effects, "A1 " + text_hex("ordered_paths") + bytes,
       sem("invalid type: integer `7`, expected a string")},
      {"effect slot pair: bytes", effects, "A1 " + text_hex("effect_layout") + " A1 " + text_hex("e") + bytes,
       sem("invalid type: integer `7`, expected enum Dimension")},
      {"slice entries: bytes", slices, "A1 " + text_hex("slices") + bytes,
       sem("invalid type: integer `7`, expected a tuple of size 3")},
      {"graph nodes: bytes", graph, "A1 " + text_hex("nodes") + bytes,
       sem("invalid type: integer `7`, expected struct BlockId")},
      {"routing routes: bytes", routing, "A1 " + text_hex("routes") + bytes,
       sem("invalid type: integer `7`, expected struct Slot")},
      {"program expression: bytes", program, "A1 " + text_hex("dynamics") + " A1 " + text_hex("x") + bytes,
       sem("invalid type: byte array, expected internally tagged enum ExprNode")},
  };
  for (const auto& c : cases) {
    const std::string prefix = hex_to_bytes(c.prefix_hex);
    // The source claims 2 GiB of content after the prefix, so taking in the item whole would pull
    // far more than one 4096-byte piece.
    MadeUpRun source(prefix, k2GiB);
    {
      // The reader lives only inside this block, so the bytes served are checked after it is gone.
      CborReader r(source);
      EXPECT_EQ(c.read(r), c.text) << c.field;
    }
    // Nothing of what the head claims is held: at most one piece of it is read.
    EXPECT_LE(source.served(), prefix.size() + 4096) << c.field;
    // The same from one buffer holding the head and the two bytes a pair
    // reads before its refusal.
    const std::string doc = prefix + "\x07\x07";
    CborReader whole(doc);
    EXPECT_EQ(c.read(whole), c.text) << c.field << " (buffer)";
  }
}


// The head of an item of `type` (0x40 bytes, 0x80 array, 0xA0 map) claiming
// n < 2^32 bytes or entries.
std::string claimed_head(std::uint8_t type, std::uint64_t n) {
  // 0x1A in the low bits means a four-byte count follows, big-endian. `claimed_head(0x40, 2^31)`
  // gives 5A 80 00 00 00.
  std::string out(1, static_cast<char>(type | 0x1A));
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out;
}

// The same refusals inside expression nodes, in both their map and array forms. Each case is read
// three ways: streamed as part of a block program, cut two bytes after the head through both
// expression readers, and written out whole with its content. All three must give the same text.
TEST(Artifact, ExpressionFieldsOfAWrongKindAreRefusedFromTheirHeads) {
  using test::text_hex;
  // A text item's bytes, built directly from its hex form.
  auto t = [](std::string_view s) { return hex_to_bytes(text_hex(s)); };
  auto sem = [](const std::string& m) { return "Semantic(None, \"" + m + "\")"; };
  constexpr std::uint8_t kBytes = 0x40, kArray = 0x80, kMap = 0xA0;
  // A signal's entries up to its dim, with its tag first.
  const std::string signal_start =
      t("kind") + t("signal") + t("name") + t("u") + t("path") + t("Root.b::u") + t("signal_kind") + t("input");
  const std::string signal_end = t("dtype") + t("Float");
  // The start of an `expr` node whose op is `f`, before its args and kwargs.
  const std::string call = t("kind") + t("expr") + t("op") + t("f");
  const struct {
    const char* field;
    std::string before;  // the node's bytes before the item's head
    std::uint8_t type;
    std::string after;  // the rest of the node, after the item
    std::string text;
  } cases[] = {
      {"signal dim: bytes", "\xA6" + signal_start + t("dim"), kBytes, signal_end,
       sem("invalid type: byte array, expected a sequence")},
      {"signal dim: map", "\xA6" + signal_start + t("dim"), kMap, signal_end,
       sem("invalid type: map, expected a sequence")},
      {"signal dim in the array form", "\x86" + t("signal") + t("u") + t("Root.b::u") + t("input"), kBytes,
       t("Float"), sem("invalid type: byte array, expected a sequence")},
      {"a count of a literal's shape", "\xA4" + t("kind") + t("literal") + t("dtype") + t("Float") + t("shape") + "\x81",
       kBytes, t("value") + "\x01", sem("invalid type: byte array, expected usize")},
      {"signal name: map", "\xA6" + t("kind") + t("signal") + t("name"), kMap,
       t("path") + t("Root.b::u") + t("signal_kind") + t("input") + t("dim") + "\x80" + signal_end,
       sem("invalid type: map, expected a string")},
      {"signal_kind: array", "\xA6" + t("kind") + t("signal") + t("name") + t("u") + t("path") + t("Root.b::u") +
           t("signal_kind"),
       kArray, t("dim") + "\x80" + signal_end, sem("invalid type: sequence, expected string or map")},
      {"signal expr: bytes", "\xA7" + signal_start + t("dim") + "\x80" + signal_end + t("expr"), kBytes, "",
       sem("invalid type: byte array, expected internally tagged enum ExprNode")},
      {"call args: map", "\xA3" + call + t("args"), kMap, "", sem("invalid type: map, expected a sequence")},
      {"call kwargs: bytes", "\xA3" + call + t("kwargs"), kBytes, "", sem("invalid type: byte array, expected a map")},
      {"a kwarg: bytes", "\xA3" + call + t("kwargs") + "\xA1" + t("k"), kBytes, "",
       sem("invalid type: byte array, expected internally tagged enum ExprNode")},
      {"the dim of a signal in args", "\xA4" + call + t("args") + "\x81\xA6" + signal_start + t("dim"), kBytes,
       signal_end + t("kwargs") + "\xA0", sem("invalid type: byte array, expected a sequence")},
      {"index items: map", "\xA2" + t("kind") + t("index") + t("items"), kMap, "",
       sem("invalid type: map, expected a sequence")},
      {"inside a literal's value", "\xA4" + t("kind") + t("literal") + t("dtype") + t("Float") + t("shape") + "\x80" +
           t("value") + "\x82\x01",
       kBytes, "", sem("invalid type: byte array, expected any valid JSON value")},
      // What comes before the item is refused first, as when it is read whole.
      {"an earlier field first", "\xA6" + t("kind") + t("signal") + t("name") + "\x05" + t("path") + t("Root.b::u") +
           t("signal_kind") + t("input") + t("dim"),
       kBytes, signal_end, sem("invalid type: integer `5`, expected a string")},
  };
  // A block program map whose `dynamics` maps `x` to the node under test.
  const std::string program_head = hex_to_bytes("A1 " + text_hex("dynamics") + " A1 " + text_hex("x"));
  for (const auto& c : cases) {
    // 2 GiB claimed in a block program: at most one piece of it is read.
    const std::string prefix = program_head + c.before + claimed_head(c.type, k2GiB);
    MadeUpRun source(prefix, k2GiB);
    {
      CborReader r(source);
      EXPECT_EQ(outcome_text(RecordCborCodec<BlockProgram>::read(r)), c.text) << c.field;
    }
    EXPECT_LE(source.served(), prefix.size() + 4096) << c.field;
    // The head and two bytes after it, read as a node both ways.
    const std::string cut = c.before + claimed_head(c.type, k2GiB) + "\x07\x07";
    CborReader direct(cut);
    CborReader buffered(cut);
    EXPECT_EQ(outcome_text(read_expr(direct)), c.text) << c.field << " (cut)";
    EXPECT_EQ(outcome_text(read_expr_buffered(buffered)), c.text) << c.field << " (cut, buffered)";
    // The whole item and the rest of the node: the same refusal.
    const std::string content = c.type == kBytes ? std::string(5000, '\x07') : c.type == kArray ? "\x01" : t("a") + "\x01";
    // Here the head's count matches that content, so the item reads whole, and the refusal must
    // come from the item's kind, not from its size.
    const std::string whole = c.before + claimed_head(c.type, c.type == kBytes ? 5000 : 1) + content + c.after;
    CborReader complete(whole);
    EXPECT_EQ(outcome_text(read_expr(complete)), c.text) << c.field << " (whole)";
  }
}

}  // namespace
}  // namespace kestavo
