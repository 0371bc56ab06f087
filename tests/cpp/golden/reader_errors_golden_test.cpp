// Golden outcomes of every reader on malformed input: the seed corpora of
// the fuzz targets, each whole, truncated and with one byte overwritten, and
// a table of hand-made refusals (wrong types, unknown variants, duplicate
// fields, depth and size bombs), fed to every reader of its family. Each
// line holds the exact error text, or "ok" with the size and digest of what
// the matching writer makes of the value read. The tables live in
// tests/cpp/golden/reader_errors_{json,cbor,artifact}.txt; see
// golden_table.hpp for how they are regenerated.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "artifact/artifact.hpp"
#include "artifact/compiled_plan_cbor.hpp"
#include "artifact/zstd_stream.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_reader.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/json_writer.hpp"
#include "ir/block_interface.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/expr_json.hpp"
#include "ir/system_ir.hpp"
#include "plan/diagnostic_cbor.hpp"
#include "testing/golden_table.hpp"
#include "testing/zstd_frame.hpp"

namespace kestavo {
namespace {

using test::escaped;
using test::zstd_frame;

using Input = std::pair<std::string, std::string>;  // name, bytes
using Reader = std::pair<const char*, std::function<std::string(std::string_view)>>;

// Sums up a successful read as the size of what the writer produced and the first 16 hex digits of
// its SHA-256, so each table line stays short. A nonzero left adds the count of input bytes the
// reader did not consume; ok("abc", 2) gives "ok 3 ba7816bf8f01cfea +2 left".
std::string ok(std::string_view written, std::uint64_t left = 0) {
  std::string out = "ok " + std::to_string(written.size()) + " " + test::sha256_hex(written).substr(0, 16);
  if (left != 0) out += " +" + std::to_string(left) + " left";
  return out;
}

template <class Write>
std::string cbor_bytes(Write&& write) {
  // Runs the writing callback on a fresh CborWriter over an empty string and returns what it
  // appended. It re-encodes values that were read back, and it also builds the hand-made inputs
  // below.
  std::string out;
  CborWriter w(out);
  write(w);
  return out;
}

// A CBOR reader's outcome: the error's debug text, or the value written
// back and how many input bytes it left unread.
template <class Read, class Write>
std::string cbor_outcome(std::string_view input, std::uint32_t budget, Read&& read, Write&& write) {
  // Each outcome gets its own reader, so remaining() counts only what this read left. The budget
  // is kBudget for most readers and 2046 for the plan reader.
  CborReader r(input, budget);
  auto value = read(r);
  // A failed read records the error's debug text, so the golden table pins the exact message.
  if (!value.ok()) return value.error().debug();
  // On success the value is re-encoded with the matching writer, and the unread input bytes are
  // reported after it.
  return ok(cbor_bytes([&](CborWriter& w) { write(w, *value); }), r.remaining());
}

const std::vector<Reader>& json_readers() {
  // Static, so the table is built once per process. Each entry pairs the reader name printed in
  // the golden lines with a function from raw bytes to an outcome string.
  static const std::vector<Reader> readers = {
      {"json_value",
       [](std::string_view in) {
         auto v = read_json_document(in, [](JsonReader& r) { return r.read_value(); });
         // A value that reads is written back as JSON text and summarized; otherwise the error's
         // to_string text is the outcome.
         return v.ok() ? ok(to_json_text(*v)) : v.error().to_string();
       }},
      {"expr_json",
       [](std::string_view in) {
         auto node = parse_expr_json(in);
         // The expression is written back with to_expr_json, so the digest covers its normalized
         // JSON form rather than the input text.
         return node.ok() ? ok(to_expr_json(*node)) : node.error().to_string();
       }},
      {"system_ir_json",
       [](std::string_view in) {
         auto system = SystemIr::read_json(in);
         if (!system.ok()) return system.error().to_string();
         auto written = system->write_json();
         // A description that reads but fails to write back is prefixed "written: ", which keeps
         // it apart from read errors in the table.
         return written.ok() ? ok(*written) : "written: " + written.error().message();
       }},
  };
  return readers;
}

// Nesting budget shared by every CBOR reader below except the plan reader.
constexpr std::uint32_t kBudget = CborReader::kDefaultNestingBudget;

const std::vector<Reader>& cbor_readers() {
  static const std::vector<Reader> readers = {
      {"cbor_value",
       [](std::string_view in) {
         return cbor_outcome(in, kBudget, [](CborReader& r) { return read_json_value(r); },
                             [](CborWriter& w, const JsonValue& v) { write_json_value(w, v); });
       }},
      {"expr_cbor",
       [](std::string_view in) {
         return cbor_outcome(in, kBudget, [](CborReader& r) { return read_expr(r); },
                             [](CborWriter& w, const ExprNode& n) { write_expr(w, n); });
       }},
      {"diagnostics_cbor",
       [](std::string_view in) {
         return cbor_outcome(in, kBudget, [](CborReader& r) { return DiagnosticsCborCodec::read(r); },
                             [](CborWriter& w, const std::vector<Diagnostic>& d) { DiagnosticsCborCodec::write(w, d); });
       }},
      {"block_interface_cbor",
       [](std::string_view in) {
         // As the plan reads and writes one: a row of the compact store.
         return cbor_outcome(
             in, kBudget,
             [](CborReader& r) -> CborResult<BlockInterfaces> {
               BlockInterfaces stored;
               // The row is read into an empty store. The writer further down re-encodes only the
               // store's first entry with write_record_cbor.
               KS_TRY_VOID(read_row(r, stored));
               return stored;
             },
             [](CborWriter& w, const BlockInterfaces& stored) { write_record_cbor(w, stored[0]); });
       }},
      {"plan_map_cbor",
       [](std::string_view in) {
         // The plan reader gets 2046 instead of kBudget. The hand inputs depth_2046_arrays and
         // depth_2047_arrays sit on either side of that number.
         return cbor_outcome(in, 2046, [](CborReader& r) { return read_compiled_plan(r); },
                             [](CborWriter& w, const CompiledPlan& p) { write_compiled_plan(w, p); });
       }},
      {"artifact_document",
       [](std::string_view in) {
         auto plan = read_artifact_document(in);
         // Artifact-document errors are recorded by their text field rather than by debug().
         if (!plan.ok()) return plan.error().text;
         auto written = encode_artifact_document(*plan);
         return written.ok() ? ok(*written) : "written: " + written.error().text;
       }},
  };
  return readers;
}

// Reads a compressed artifact but reports the uncompressed document the plan encodes to. The
// outcome therefore depends on the plan that was read, not on the bytes a compressor would
// produce.
std::string artifact_outcome(std::string_view in) {
  auto plan = read_artifact(in);
  if (!plan.ok()) return plan.error().text;
  auto written = encode_artifact_document(*plan);
  return written.ok() ? ok(*written) : "written: " + written.error().text;
}

// Each seed of the named corpora, sorted by name.
std::vector<Input> corpus(std::initializer_list<const char*> targets) {
  // Corpora are taken in the order given. Within each directory, file names are sorted because
  // directory_iterator's order is unspecified and the golden lines need a fixed order. Each input
  // is named target/file.
  std::vector<Input> out;
  for (const char* target : targets) {
    const std::filesystem::path dir = std::filesystem::path(KESTAVO_FUZZ_CORPUS_DIR) / target;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      out.emplace_back(std::string(target) + "/" + name, test::read_file((dir / name).string()));
    }
  }
  return out;
}

// An input whole, cut after its first byte, in half and before its last
// byte, and with its middle byte overwritten by 0xFF and by '"'. Inputs
// above 16 KiB (valid generated plans, slow to read under the sanitizers)
// are taken whole only.
std::vector<Input> variants(const std::vector<Input>& inputs) {
  std::vector<Input> out;
  for (const auto& [name, bytes] : inputs) {
    const std::size_t n = bytes.size();
    out.emplace_back(name, bytes);
    // Inputs this large still reach every reader once, whole.
    if (n > 16 * 1024) continue;
    // For n = 10 the cuts keep 1, 5 and 9 bytes. Inputs shorter than 2 bytes get no cuts, since
    // every cut would be either the whole input or empty.
    for (std::size_t cut : {std::size_t{1}, n / 2, n - 1}) {
      if (n >= 2) out.emplace_back(name + "[:" + std::to_string(cut) + "]", bytes.substr(0, cut));
    }
    for (unsigned char c : {0xFF, 0x22}) {
      // An empty input has no middle byte to overwrite.
      if (n == 0) continue;
      std::string changed = bytes;
      // The middle byte is at n / 2; for n = 10 the two inputs are tagged "[5]=0xFF" and
      // "[5]=0x22".
      changed[n / 2] = static_cast<char>(c);
      char tag[32];
      std::snprintf(tag, sizeof tag, "[%zu]=0x%02X", n / 2, c);
      out.emplace_back(name + tag, changed);
    }
  }
  return out;
}

std::string repeat(std::string_view piece, std::size_t n) {
  // Reserves the full size first, since the depth bombs below repeat a piece up to 100000 times.
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::vector<Input> hand_json() {
  // A port declaration with one field's value replaced.
  const auto port = [](const std::string& field, const std::string& value) {
    // The object starts as "{", so a size above 1 means a field is already in and a comma must
    // come first.
    std::string out = "{";
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"name", R"("u")"}, {"path", R"("Root.b::u")"}, {"dim", "[1]"}, {"dtype", R"("Float")"},
             {"description", R"("")"}, {"unit", R"("")"}, {"kind", R"("input")"}}) {
      // The field named by field gets the raw value text instead of its default. Because the text
      // is spliced in verbatim, port("kind", R"("state","manifold":"S4")") also adds a manifold
      // field after kind.
      out += (out.size() > 1 ? ",\"" : "\"") + k + "\":" + (k == field ? value : v);
    }
    return out + "}";
  };
  // Wraps raw field text in a one-block description. The closing "}}}" ends the block object, the
  // blocks map and the root object.
  const auto block = [](const std::string& fields) {
    return R"({"schema":"kestavo.system-ir","name":"m","blocks":{"Root.b":{"name":"b","type_id":"T",)" + fields +
           "}}}";
  };
  std::string nested_systems;
  // Each round opens two braces: a system object and its subsystems map.
  for (int i = 0; i < 300; ++i) nested_systems += R"({"schema":"kestavo.system-ir","name":"s","subsystems":{"s":)";
  // An empty object at the innermost level, then 300 "}}" pairs that close the 600 braces opened
  // above.
  nested_systems += "{}" + repeat("}}", 300);
  // 5000 nested neg expressions around one literal. Each "]}" closes one args array and its
  // expression object.
  std::string deep_args = repeat(R"({"kind":"expr","op":"neg","args":[)", 5000) + R"({"kind":"literal"})" +
                          repeat("]}", 5000);
  // Each case is named "hand/" plus its key in the table, and is fed unvaried to every JSON
  // reader.
  return {
      {"empty", ""},
      {"blank", " \n\t "},
      {"bom_object", "\xEF\xBB\xBF{}"},
      {"null", "null"},
      {"number", "-0.5e3"},
      {"string", R"("Root.b::u")"},
      {"array_of_two", R"(["kestavo.system-ir","m"])"},
      {"trailing_garbage", R"({"name":"m"} x)"},
      {"unterminated_object", R"({"name":"m")"},
      {"missing_colon", R"({"name" "m"})"},
      {"trailing_comma", R"({"name":"m",})"},
      {"bad_escape", R"({"name":"\u12"})"},
      {"lone_surrogate", R"({"name":"\ud800"})"},
      {"invalid_utf8", "{\"name\":\"\xC3\x28\"}"},
      {"control_in_string", "{\"name\":\"a\x01\"}"},
      {"nan", R"({"name":NaN})"},
      {"number_out_of_range", R"({"name":1e400})"},
      {"long_number", "1" + repeat("0", 100000)},
      {"long_string", "\"" + repeat("ab", 1000) + "\""},
      {"depth_bomb_arrays", repeat("[", 100000)},
      {"depth_bomb_objects", repeat(R"({"a":)", 100000)},
      {"depth_129_arrays", repeat("[", 129) + repeat("]", 129)},
      {"depth_bomb_in_unknown_field", R"({"schema":"kestavo.system-ir","name":"m","extra":)" + repeat("[", 100000)},
      {"depth_bomb_in_config", block(R"("config":)" + repeat("[", 100000))},
      {"config_128_deep", block(R"("config":)" + repeat("[", 128) + repeat("]", 128))},
      {"config_129_deep", block(R"("config":)" + repeat("[", 129) + repeat("]", 129))},
      {"empty_object", "{}"},
      {"name_only", R"({"name":"m"})"},
      {"wrong_type_name", R"({"schema":"kestavo.system-ir","name":1})"},
      {"wrong_type_blocks", R"({"schema":"kestavo.system-ir","name":"m","blocks":[]})"},
      {"wrong_type_connections", R"({"schema":"kestavo.system-ir","name":"m","connections":{}})"},
      {"connection_of_three", R"({"schema":"kestavo.system-ir","name":"m","connections":[["a","b","c"]]})"},
      {"duplicate_name", R"({"schema":"kestavo.system-ir","name":"a","name":"b"})"},
      {"duplicate_block_field", block(R"("type_id":"U")")},
      {"unknown_field", R"({"schema":"kestavo.system-ir","name":"m","extra":[1,{"x":null}]})"},
      {"unknown_dtype", block(R"("inputs":{"u":)" + port("dtype", R"("Int")") + "}")},
      {"unknown_manifold", block(R"("inputs":{"u":)" + port("kind", R"("state","manifold":"S4")") + "}")},
      {"unknown_signal_kind", block(R"("inputs":{"u":)" + port("kind", R"("bogus")") + "}")},
      {"dim_text", block(R"("inputs":{"u":)" + port("dim", R"("3")") + "}")},
      {"three_dims", block(R"("inputs":{"u":)" + port("dim", "[1,2,3]") + "}")},
      {"negative_dim", block(R"("inputs":{"u":)" + port("dim", "[-1]") + "}")},
      {"port_missing_path", block(R"("inputs":{"u":{"name":"u"}})")},
      {"unknown_expr_kind", block(R"("output_exprs":{"y":{"kind":"bogus"}})")},
      {"expr_without_kind", block(R"("output_exprs":{"y":{"op":"add"}})")},
      {"expr_duplicate_kind", block(R"("output_exprs":{"y":{"kind":"literal","kind":"list","items":[]}})")},
      {"literal_missing_fields", R"({"kind":"literal"})"},
      {"literal_bad_dtype", R"({"kind":"literal","dtype":"Int","shape":[1],"value":1})"},
      {"literal_ragged_value", R"({"kind":"literal","dtype":"Float","shape":[2],"value":[1,[2]]})"},
      {"expr_op_not_text", R"({"kind":"expr","op":1,"args":[],"kwargs":{}})"},
      {"expr_args_object", R"({"kind":"expr","op":"add","args":{},"kwargs":{}})"},
      {"expr_unknown_op", R"({"kind":"expr","op":"nope","args":[],"kwargs":{}})"},
      {"index_slice_text", R"({"kind":"index","items":[{"kind":"slice","start":"a","stop":null,"step":null}]})"},
      {"index_unknown_item", R"({"kind":"index","items":[{"kind":"ellipsis"}]})"},
      {"list_items_object", R"({"kind":"list","items":{}})"},
      {"resource_path_number", R"({"kind":"resource","path":1,"name":"t","resource_kind":"interpolator"})"},
      {"signal_missing_path", R"({"kind":"signal","name":"u"})"},
      {"deep_expression_args", deep_args},
      {"deep_subsystems", nested_systems},
      {"jacobian_of_three", block(R"("jacobian":["j","Root","Root.j"])")},
  };
}

std::string cbor_text(std::string_view s) {
  // Encodes s as a CBOR text string through the writer, so hand inputs need not spell out length
  // headers.
  return cbor_bytes([&](CborWriter& w) { w.text(s); });
}

std::vector<Input> hand_cbor() {
  // A map {"kind": <kind>} followed by the given entries (counted in n).
  const auto kind_map = [](std::string_view kind, std::size_t n, const std::string& rest) {
    // The header counts n + 1 entries because the kind entry is added here, and rest must hold
    // exactly n more key-value pairs. In duplicate_kind, n = 1 and the one extra entry is a second
    // "kind".
    return cbor_bytes([&](CborWriter& w) { w.map(n + 1); }) + cbor_text("kind") + cbor_text(kind) + rest;
  };
  return {
      {"empty", ""},
      {"reserved_info", "\x1C"},
      {"lone_break", "\xFF"},
      {"indefinite_bytes_with_text_chunk", "\x5F\x61" "a\xFF"},
      {"invalid_utf8_text", "\x62\xC3\x28"},
      {"simple_below_32_two_bytes", "\xF8\x10"},
      {"unassigned_simple", "\xF0"},
      {"undefined", "\xF7"},
      {"half_nan", std::string("\xF9\x7E\x00", 3)},
      {"double_infinity", std::string("\xFB\x7F\xF0\x00\x00\x00\x00\x00\x00", 9)},
      {"bignum_tag", "\xC2\x41\x01"},
      {"negative_beyond_i64", "\x3B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {"array_claims_2_64", "\x9B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {"map_claims_2_32", std::string("\xBA\x00\x00\x00\x01\x00", 6)},
      {"bytes_claim_1_tib", std::string("\x5B\x00\x00\x01\x00\x00\x00\x00\x00", 9)},
      {"text_claims_4_gib", std::string("\x7B\x00\x00\x00\x01\x00\x00\x00\x00", 9)},
      {"depth_bomb_arrays", repeat("\x81", 100000) + std::string(1, '\0')},
      {"depth_bomb_maps", repeat("\xA1\x61k", 100000) + std::string(1, '\0')},
      {"depth_2046_arrays", repeat("\x81", 2046) + std::string(1, '\0')},
      {"depth_2047_arrays", repeat("\x81", 2047) + std::string(1, '\0')},
      {"unterminated_indefinite_map", "\xBF\x61" "a\x01"},
      {"duplicate_map_keys", "\xA2\x61" "a\x01\x61" "a\x02"},
      {"empty_map", "\xA0"},
      {"empty_array", "\x80"},
      {"text_key_4097", "\xA1" + cbor_text(repeat("k", 4097)) + "\x01"},
      {"unknown_expr_kind", kind_map("bogus", 0, "")},
      {"expr_kind_number", "\xA1" + cbor_text("kind") + "\x01"},
      {"literal_missing_fields", kind_map("literal", 0, "")},
      {"literal_shape_three_dims",
       kind_map("literal", 3, cbor_text("dtype") + cbor_text("Float") + cbor_text("shape") + "\x83\x01\x02\x03" +
                                  cbor_text("value") + "\x01")},
      {"duplicate_kind", kind_map("list", 1, cbor_text("kind") + cbor_text("list"))},
      {"diagnostic_unknown_level",
       "\x81\xA5" + cbor_text("level") + cbor_text("Fatal") + cbor_text("code") + cbor_text("c") +
           cbor_text("message") + cbor_text("m") + cbor_text("location") + "\xF6" + cbor_text("help") + "\xF6"},
      {"diagnostic_missing_fields", "\x81\xA1" + cbor_text("level") + cbor_text("Error")},
      {"interface_inputs_array", "\xA1" + cbor_text("inputs") + "\x80"},
  };
}


std::vector<Input> hand_artifacts() {
  const std::string envelope_v7 = "\xA2" + cbor_text("schema_version") + "\x07" + cbor_text("plan") + "\xA0";
  // zstd_frame wraps a raw document in a frame, so these cases reach the document reader past a
  // frame that decodes.
  return {
      {"empty", ""},
      {"magic_only", "\x28\xB5\x2F\xFD"},
      {"not_zstd", "kestavo"},
      {"skippable_frame_only", std::string("\x5A\x2A\x4D\x18\x04\x00\x00\x00skip", 12)},
      {"zstd_of_nothing", zstd_frame("")},
      {"zstd_of_empty_map", zstd_frame("\xA0")},
      {"zstd_of_version_7", zstd_frame(envelope_v7)},
      {"zstd_of_array", zstd_frame("\x82\x08\xA0")},
      {"zstd_of_depth_bomb", zstd_frame(repeat("\x81", 100000) + std::string(1, '\0'))},
      {"zstd_of_size_bomb", zstd_frame("\xA2" + cbor_text("schema_version") + "\x08" + cbor_text("plan") +
                                 std::string("\xBB\x00\x00\x00\x01\x00\x00\x00\x00", 9))},
  };
}

std::string decompressed(std::string_view artifact) {
  // Drains the decoder chunk by chunk until fill returns false.
  ZstdStreamDecoder decoder(artifact);
  std::string out;
  while (decoder.fill(out)) {
  }
  // A decoder failure gives an empty string, which artifact_documents then drops.
  return decoder.failure() ? std::string() : out;
}

void run(std::vector<std::string>& lines, const std::vector<Reader>& readers, const std::vector<Input>& inputs) {
  // Every input goes to every reader, in input order and then reader order. Each gives one
  // tab-separated line of reader name, input name and escaped outcome, and the escaping keeps
  // multi-line error text on one line.
  for (const auto& [name, bytes] : inputs) {
    for (const auto& [reader, read] : readers) {
      lines.push_back(std::string(reader) + "\t" + name + "\t" + escaped(read(bytes)));
    }
  }
}

// The decompressed documents of the artifact seeds.
std::vector<Input> artifact_documents() {
  std::vector<Input> documents;
  for (const auto& [name, bytes] : corpus({"artifact_bytes_fuzz"})) {
    std::string document = decompressed(bytes);
    // Seeds that fail to decompress, or decompress to nothing, add no document.
    if (!document.empty()) documents.emplace_back(name + ".document", std::move(document));
  }
  return documents;
}

TEST(ReaderErrorsGolden, JsonReaders) {
  // Only the corpus seeds get truncated and overwritten; the hand cases are appended after them,
  // each once.
  std::vector<Input> inputs = variants(corpus({"json_value_fuzz", "expr_json_fuzz", "system_ir_json_fuzz"}));
  for (auto& [name, bytes] : hand_json()) inputs.emplace_back("hand/" + name, std::move(bytes));
  std::vector<std::string> lines;
  run(lines, json_readers(), inputs);
  test::expect_golden_table("reader_errors_json.txt", lines);
}

TEST(ReaderErrorsGolden, CborReaders) {
  std::vector<Input> inputs = corpus({"cbor_value_fuzz", "expr_cbor_fuzz", "diagnostics_cbor_fuzz",
                                      "block_interface_cbor_fuzz", "plan_map_cbor_fuzz"});
  const std::vector<Input> documents = artifact_documents();
  // The decompressed artifact seeds join the CBOR inputs before variants runs, so their
  // truncations and overwrites reach the document reader as well.
  inputs.insert(inputs.end(), documents.begin(), documents.end());
  inputs = variants(inputs);
  for (auto& [name, bytes] : hand_cbor()) inputs.emplace_back("hand/" + name, std::move(bytes));
  std::vector<std::string> lines;
  run(lines, cbor_readers(), inputs);
  test::expect_golden_table("reader_errors_cbor.txt", lines);
}

TEST(ReaderErrorsGolden, ArtifactReader) {
  std::vector<Input> inputs = variants(corpus({"artifact_bytes_fuzz"}));
  // Each variant of each decompressed document is put back into a frame. The artifact reader thus
  // meets broken documents behind a frame that decodes, not only broken frames.
  for (const auto& [name, bytes] : variants(artifact_documents())) {
    inputs.emplace_back("zstd(" + name + ")", zstd_frame(bytes));
  }
  for (auto& [name, bytes] : hand_artifacts()) inputs.emplace_back("hand/" + name, std::move(bytes));
  std::vector<std::string> lines;
  // The artifact reader is the table's only reader, so each input gives exactly one line.
  run(lines, {{"artifact", artifact_outcome}}, inputs);
  test::expect_golden_table("reader_errors_artifact.txt", lines);
}

}  // namespace
}  // namespace kestavo
