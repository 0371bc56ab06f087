/*
 * Tests the CBOR form of diagnostics, both singly and as a list. Expected bytes are built as
 * spaced hex text from a map head plus encoded key-value entries, and written output is compared
 * against them. Reading must accept several equivalent encodings of the same diagnostic. It must
 * refuse missing, duplicate or mistyped fields with exact messages.
 */
#include "testing/cbor_form_test_util.hpp"
#include "plan/diagnostic_cbor.hpp"

namespace kestavo {
namespace {

using namespace test;

// Builds an error through the collector, so it has a location and no help.
Diagnostic error_diag() {
  DiagnosticCollector c;
  c.error_at("kestavo::check::x", "m", "Root.a");
  return c.diagnostics()[0];
}

// A map of the given entries (already encoded) with a definite head.
std::string map_of(std::initializer_list<std::string> entries) {
  // 0xA0 plus n is the CBOR head of a map with n entries, which holds only for n up to 23.
  std::string out = bytes_to_hex(std::string(1, static_cast<char>(0xA0 + entries.size())));
  for (const auto& e : entries) out += " " + e;
  return out;
}
// One map entry: the key as CBOR text followed by the already encoded value.
std::string entry(std::string_view key, std::string value_hex) { return text_hex(key) + " " + value_hex; }

// These are the three required fields in their written order.
const std::string kLevel = entry("level", text_hex("Error"));
const std::string kCode = entry("code", text_hex("c"));
const std::string kMessage = entry("message", text_hex("m"));

auto read_one = [](CborReader& r) { return RecordCborCodec<Diagnostic>::read(r); };
auto read_list = [](CborReader& r) { return DiagnosticsCborCodec::read(r); };

TEST(CborDiagnostics, WrittenForm) {
  const std::string hex = write_hex([](CborWriter& w) { RecordCborCodec<Diagnostic>::write(w, error_diag()); });
  // Only the first 13 bytes (38 hex characters with separating spaces) and the last 6 bytes (17
  // characters) are pinned, leaving the middle of the map unchecked.
  EXPECT_EQ(hex.substr(0, 38), "A5 65 6C 65 76 65 6C 65 45 72 72 6F 72");
  EXPECT_EQ(hex.substr(hex.size() - 17), "64 68 65 6C 70 F6");
  // An empty list writes as a single byte.
  EXPECT_EQ(write_hex([](CborWriter& w) { DiagnosticsCborCodec::write(w, {}); }), "80");
  Diagnostic info{DiagnosticLevel::Info, "c", "m", std::nullopt, std::string("h")};
  // An absent location is still written, as an entry with a null value. The fields keep the order
  // level, code, message, location, help.
  EXPECT_EQ(write_hex([&](CborWriter& w) { RecordCborCodec<Diagnostic>::write(w, info); }),
            map_of({entry("level", text_hex("Info")), kCode, kMessage, entry("location", "F6"),
                    entry("help", text_hex("h"))}));
}

TEST(CborDiagnostics, RoundTripKeepsOrderAndLevels) {
  std::vector<Diagnostic> list = {
      error_diag(),
      Diagnostic{DiagnosticLevel::Warning, "kestavo::check::w", "warn", std::nullopt, std::nullopt},
      Diagnostic{DiagnosticLevel::Info, "kestavo::check::i", "info \xC3\xA9", std::string("L"), std::string("H")},
  };
  const std::string hex = write_hex([&](CborWriter& w) { DiagnosticsCborCodec::write(w, list); });
  // Writing then reading a list must return it unchanged, including its order, all three levels
  // and a non-ASCII message.
  EXPECT_EQ(read_value(hex, read_list), list);
}

TEST(CborDiagnostics, ReadingAcceptsOtherForms) {
  const Diagnostic plain{DiagnosticLevel::Error, "c", "m", std::nullopt, std::nullopt};
  const std::string cases[] = {
      map_of({kLevel, kCode, kMessage}),                                             // no location, no help
      map_of({entry("help", "F6"), kMessage, kCode, kLevel, entry("location", "F7")}),  // any order
      map_of({kLevel, kCode, kMessage, entry("extra", "A1 01 82 F4 F5")}),             // unknown key skipped
      "BF " + kLevel + " " + kCode + " " + kMessage + " FF",                           // indefinite map
      "C1 " + map_of({kLevel, kCode, kMessage}),                                       // tagged map
      map_of({"45 6C 65 76 65 6C " + text_hex("Error"), kCode, kMessage}),             // byte-string key
      map_of({entry("level", "A1 " + text_hex("Error") + " F6"), kCode, kMessage}),    // one-entry map form
      map_of({kLevel, entry("code", "7F 61 63 FF"), kMessage}),                        // chunked text
  };
  // Each variant must read to the same plain Error diagnostic.
  for (const auto& hex : cases) EXPECT_EQ(read_value(hex, read_one), plain) << hex;
  // A list may also arrive as a byte string, and an empty one reads as no diagnostics. An
  // indefinite-length array is accepted too.
  EXPECT_EQ(read_value("40", read_list), std::vector<Diagnostic>{});
  EXPECT_EQ(read_value("9F " + map_of({kLevel, kCode, kMessage}) + " FF", read_list), std::vector<Diagnostic>{plain});
}

TEST(CborDiagnostics, KeysUpToTheScratchSize) {
  auto long_key = [](std::size_t n) {
    std::string out;
    CborWriter(out).text(std::string(n, 'k'));
    return bytes_to_hex(out);
  };
  const Diagnostic plain{DiagnosticLevel::Error, "c", "m", std::nullopt, std::nullopt};
  // A key of 4096 characters is still matched as unknown and skipped together with its map value.
  // At 4097 characters the key itself is refused.
  EXPECT_EQ(read_value(map_of({kLevel, long_key(4096) + " A1 01 F6", kCode, kMessage}), read_one), plain);
  EXPECT_EQ(read_error(map_of({kLevel, long_key(4097) + " 01", kCode, kMessage}), read_one),
            semantic("invalid type: string, expected str or bytes"));
  // An unknown key is skipped only when its value is a recognised item; an unknown simple value is
  // refused.
  EXPECT_EQ(read_error(map_of({kLevel, entry("x", "F0"), kCode, kMessage}), read_one),
            semantic("invalid type: simple, expected known simple value"));
}

TEST(CborDiagnostics, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {map_of({kLevel, kMessage}), "missing field `code`"},
      {map_of({kMessage}), "missing field `level`"},
      {map_of({kLevel, kCode}), "missing field `message`"},
      {map_of({kLevel, kLevel}), "duplicate field `level`"},
      {map_of({kCode, "44 63 6F 64 65 " + text_hex("c")}), "duplicate field `code`"},
      {map_of({kLevel, kCode, kMessage, entry("location", "F6"), entry("location", "F6")}),
       "duplicate field `location`"},
      {map_of({entry("help", "F6"), entry("help", "F6")}), "duplicate field `help`"},
      {map_of({entry("message", "F6"), entry("message", "F6")}), "invalid type: null, expected string"},
      {map_of({entry("level", text_hex("error"))}), "unknown variant `error`, expected one of `Error`, `Warning`, `Info`"},
      {map_of({entry("level", text_hex("Fatal"))}), "unknown variant `Fatal`, expected one of `Error`, `Warning`, `Info`"},
      {map_of({entry("level", "00")}), "invalid type: integer `0`, expected enum"},
      {map_of({entry("level", "45 45 72 72 6F 72")}), "invalid type: bytes, expected enum"},
      {map_of({entry("level", "A1 " + text_hex("Error") + " 01")}), "invalid type: integer `1`, expected unit"},
      {map_of({entry("level", "A2 " + text_hex("Error") + " F6 00 00")}), "invalid type: map, expected enum"},
      {map_of({kLevel, entry("code", "07")}), "invalid type: integer `7`, expected string"},
      {map_of({kLevel, entry("code", "41 63")}), "invalid type: bytes, expected string"},
      {map_of({kLevel, kCode, kMessage, entry("location", "01")}), "invalid type: integer `1`, expected string"},
      {"82 01 02", "invalid type: sequence, expected map"},
      {map_of({"01 02"}), "invalid type: integer `1`, expected str or bytes"},
  };
  // Required fields are reported missing in the order level, code, message. A key given once as
  // text and once as bytes counts as a duplicate. A null message fails on its type before the
  // repeat is noticed.
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, read_one), semantic(message)) << hex;

  // A byte string's bytes are read as list elements, so a single byte 7 fails where a Diagnostic
  // map is expected.
  EXPECT_EQ(read_error("41 07", read_list), semantic("invalid type: integer `7`, expected struct Diagnostic"));
  EXPECT_EQ(read_error("A0", read_list), semantic("invalid type: map, expected array"));
  EXPECT_EQ(read_error("81 01", read_list), semantic("invalid type: integer `1`, expected map"));
  // One bad element fails the whole list, even when it follows a good one.
  EXPECT_EQ(read_error("82 " + map_of({kLevel, kCode, kMessage}) + " " + map_of({kLevel}), read_list),
            semantic("missing field `code`"));
}

}  // namespace
}  // namespace kestavo
