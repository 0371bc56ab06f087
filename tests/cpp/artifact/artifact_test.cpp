#include "artifact/artifact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "artifact/compiled_plan_cbor.hpp"
#include "artifact/zstd_stream.hpp"
#include "codec/cbor_writer.hpp"
#include "testing/cbor_test_util.hpp"

namespace kestavo {
namespace {

using test::bytes_to_hex;
using test::hex_to_bytes;

CompiledPlan diagnostics_plan() {
  Diagnostic first{DiagnosticLevel::Error, "kestavo::check::unknown_signal", "no signal `Root.q`",
                   std::string("Root.a"), std::string("declare it first")};
  Diagnostic second{DiagnosticLevel::Warning, "kestavo::check::unused", "unused output", std::nullopt, std::nullopt};
  return CompiledPlan::diagnostics_only({first, second});
}

std::string cbor_text(std::string_view s) {
  std::string out;
  CborWriter(out).text(s);
  return out;
}

std::string cbor_uint(std::uint64_t v) {
  std::string out;
  CborWriter(out).uint(v);
  return out;
}

// The plan map's entries as (key, value bytes), in written order.
using Entries = std::vector<std::pair<std::string, std::string>>;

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

std::string map_of(const Entries& entries) {
  std::string out;
  CborWriter(out).map(entries.size());
  for (const auto& [k, v] : entries) out += cbor_text(k) + v;
  return out;
}

std::string envelope(std::string_view plan_map, std::uint64_t version = 8) {
  return "\xA2" + cbor_text("schema_version") + cbor_uint(version) + cbor_text("plan") + std::string(plan_map);
}

std::string text_of(const ArtifactResult<CompiledPlan>& r) { return r.ok() ? "ok" : r.error().text; }

Entries without(Entries e, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) std::erase_if(e, [&](const auto& x) { return x.first == k; });
  return e;
}

Entries with_value(Entries e, std::string_view key, std::string value) {
  for (auto& x : e) {
    if (x.first == key) x.second = value;
  }
  return e;
}

TEST(Artifact, DocumentPrefixAndFrame) {
  const std::string doc = encode_artifact_document(diagnostics_plan()).value();
  EXPECT_EQ(bytes_to_hex(doc.substr(0, 23)),
            "A2 6E 73 63 68 65 6D 61 5F 76 65 72 73 69 6F 6E 08 64 70 6C 61 6E B1");
  EXPECT_EQ(doc.substr(23, 8), cbor_text("routing"));
  const std::string bytes = write_artifact(diagnostics_plan()).value();
  EXPECT_EQ(bytes_to_hex(bytes.substr(0, 5)), "28 B5 2F FD 00");
  ArtifactResult<CompiledPlan> back = read_artifact(bytes);
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back->diagnostics, diagnostics_plan().diagnostics);
  EXPECT_FALSE(back->routing || back->schedule || back->layout || back->execution_plan);
  // Written again: the same bytes.
  EXPECT_EQ(write_artifact(*back).value(), bytes);
}

TEST(Artifact, DiagnosticsOnlyPlanMap) {
  const CompiledPlan plan = CompiledPlan::diagnostics_only({diagnostics_plan().diagnostics[1]});
  std::string bytes;
  CborWriter w(bytes);
  write_compiled_plan(w, plan);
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
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(back.diagnostics, plan.diagnostics);
  EXPECT_TRUE(back.execution_slices.full.blocks.empty() && back.effect_layout.ordered_paths.empty());
}

TEST(Artifact, EnvelopeReading) {
  const std::string plan_map = map_of(plan_entries(diagnostics_plan()));
  const std::string bad_plan = "\xA1" + cbor_text("execution_order") + "\xF6";
  const std::string version = cbor_text("schema_version") + cbor_uint(8);
  const std::string plan = cbor_text("plan") + plan_map;
  const std::string ok = "ok";
  const struct {
    const char* name;
    std::string doc;
    std::string text;
  } cases[] = {
      {"plan first", "\xA2" + plan + version, ok},
      {"indefinite", "\xBF" + version + plan + "\xFF", ok},
      {"byte-string keys", "\xA2\x4Eschema_version\x08\x44plan" + plan_map, ok},
      {"unknown keys", "\xA4" + cbor_text("x") + "\x9F\x01\xFF" + version + cbor_text("y") + "\xF6" + plan, ok},
      {"tag before", "\xD8\x2A" + envelope(plan_map), ok},
      {"version 7", envelope(plan_map, 7), "unsupported compiled plan schema version 7; expected 8"},
      {"version 7, bad plan", envelope(bad_plan, 7),
       "Semantic(None, \"invalid type: null, expected array\")"},
      {"neither key", "\xA0", "Semantic(None, \"missing field `schema_version`\")"},
      {"version only", "\xA1" + version, "Semantic(None, \"missing field `plan`\")"},
      {"negative version", "\xA2" + cbor_text("schema_version") + "\x20" + plan,
       "Semantic(None, \"unexpected negative integer\")"},
      {"version 2^32", "\xA2" + cbor_text("schema_version") + cbor_uint(std::uint64_t{1} << 32) + plan,
       "Semantic(None, \"invalid value: integer `4294967296`, expected u32\")"},
      {"version as text", "\xA2" + cbor_text("schema_version") + cbor_text("8") + plan,
       "Semantic(None, \"invalid type: string, expected integer\")"},
      {"array", "\x82\x08" + plan_map, "Semantic(None, \"invalid type: sequence, expected map\")"},
      {"plan twice", "\xA3" + version + plan + plan, "Semantic(None, \"duplicate field `plan`\")"},
      {"cut short", envelope(plan_map).substr(0, 40),
       "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
      {"bad head", "\xA2" + cbor_text("schema_version") + "\x1C", "Syntax(16)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(read_artifact_document(c.doc)), c.text) << c.name;
    EXPECT_EQ(text_of(read_artifact(zstd_compress(c.doc).value())), c.text) << c.name;
  }
}

TEST(Artifact, PlanMapReading) {
  const Entries all = plan_entries(diagnostics_plan());
  const std::string ok = "ok";
  auto sem = [](const std::string& m) { return "Semantic(None, \"" + m + "\")"; };
  Entries reordered(all.rbegin(), all.rend());
  std::string indefinite = "\xBF";
  for (const auto& [k, v] : all) indefinite += cbor_text(k) + v;
  indefinite += "\xFF";
  Entries dup_routing = all;
  dup_routing.emplace_back("routing", "\xF6");
  Entries capital = without(all, {"layout"});
  capital.emplace_back("Layout", cbor_text("anything"));
  capital.emplace_back("Layout", "\x80");
  Entries long_key = all;
  long_key.emplace_back(std::string(4096, 'k'), "\x01");
  Entries longer_key = all;
  longer_key.emplace_back(std::string(4097, 'k'), "\x01");
  Entries simple16 = all;
  simple16.emplace_back("odd", "\xF0");
  // Arrays nested n deep as an unknown value.
  auto nested = [&](std::size_t n) {
    Entries e = all;
    e.emplace_back("deep", std::string(n, '\x81') + std::string(1, '\0'));
    return e;
  };
  std::string layout_twice = map_of(all);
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
    EXPECT_EQ(text_of(read_artifact(zstd_compress(envelope(c.plan)).value())), c.text) << c.name;
  }
  // Required keys only: the optional parts none, the default tables empty.
  CompiledPlan p = read_artifact_document(envelope(map_of(without(all, {"routing", "state_defaults"})))).value();
  EXPECT_FALSE(p.routing.has_value());
  EXPECT_TRUE(p.state_defaults.empty());
}

TEST(Artifact, CompressionFailuresComeFirst) {
  const std::string good = write_artifact(diagnostics_plan()).value();
  const std::string bad_doc = envelope("\xA0");  // decodes to a missing field
  const std::string bad = zstd_compress(bad_doc).value();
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
      {"bad version, then garbage", zstd_compress(envelope(map_of(plan_entries(diagnostics_plan())), 9)).value() + "!!!!",
       "Unknown frame descriptor"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(read_artifact(c.input)), c.text) << c.name;
}

TEST(Artifact, SyntaxOffsetsCountFromTheDocumentStart) {
  // A big unknown value pushes a bad key far past the first windows.
  Entries e = plan_entries(diagnostics_plan());
  e.emplace_back("big", cbor_text(std::string(300000, 'b')));
  std::string plan = map_of(e);
  plan[0] = static_cast<char>(0xB3);  // one more entry: a key that is not UTF-8
  const std::string doc = envelope(plan + "\x62\xC3\x28");
  const std::size_t key_offset = doc.size() - 3;
  const std::string expected = "Syntax(" + std::to_string(key_offset) + ")";
  EXPECT_EQ(text_of(read_artifact_document(doc)), expected);
  EXPECT_EQ(text_of(read_artifact(zstd_compress(doc).value())), expected);
}

// A parameter default nested `depth` arrays deep.
CompiledPlan plan_with_nested_default(std::size_t depth) {
  CompiledPlan plan = diagnostics_plan();
  JsonValue v = JsonValue(std::uint64_t{1});
  for (std::size_t i = 0; i < depth; ++i) {
    JsonValue::Array a;
    a.push_back(std::move(v));
    v = JsonValue(std::move(a));
  }
  plan.param_defaults.emplace("Root.k::p", std::move(v));
  return plan;
}

TEST(Artifact, WriterRefusesWhatCouldNotBeReadBack) {
  // Envelope, plan and the defaults table hold three levels.
  const std::size_t at_budget = kArtifactNestingBudget - 3;
  ArtifactResult<std::string> fits = write_artifact(plan_with_nested_default(at_budget));
  ASSERT_TRUE(fits.ok()) << fits.error().text;
  EXPECT_EQ(text_of(read_artifact(*fits)), "ok");
  ArtifactResult<std::string> deeper = write_artifact(plan_with_nested_default(at_budget + 1));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().text,
            "Value(\"the plan nests more than 2048 levels deep and could not be read back\")");
}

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

}  // namespace
}  // namespace kestavo
