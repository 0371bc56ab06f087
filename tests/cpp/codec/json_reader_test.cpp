/*
 * Checks the JSON text reader and writer against exact results. It covers error messages with
 * their line and column, the decoding path's nesting limit, the skipping path's unlimited depth,
 * how numbers take an unsigned, signed or double kind, string escapes, key order with last-wins
 * duplicates, and the writer's exact text. Three helpers run read_json_document over a whole text,
 * calling either read_value or skip_value. Every case therefore also proves that nothing follows
 * the value. Error texts are compared whole, so any change to a message or to how positions are
 * counted fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"

namespace kestavo {
namespace {

// Reads a whole document as a JSON value; the error text on failure.
std::string read_error(std::string_view text) {
  // The cases below expect leftover input such as "nulla" to fail as trailing characters, so the
  // document call checks the end of input as well as the value.
  auto r = read_json_document(text, [](JsonReader& reader) { return reader.read_value(); });
  // The "<ok>" marker lets success and failure be compared through one EXPECT_EQ against the
  // expected message.
  return r.ok() ? std::string("<ok>") : r.error().to_string();
}

std::string skip_error(std::string_view text) {
  // skip_value yields no value; KS_TRY_VOID returns its error early, and the 0 exists only so the
  // callback has a JsonResult to give back.
  auto r = read_json_document(text, [](JsonReader& reader) -> JsonResult<int> {
    KS_TRY_VOID(reader.skip_value());
    return 0;
  });
  return r.ok() ? std::string("<ok>") : r.error().to_string();
}

JsonValue read_ok(std::string_view text) {
  auto r = read_json_document(text, [](JsonReader& reader) { return reader.read_value(); });
  // On failure the expectation records the text and its error, and a null value is returned so the
  // calling test keeps running rather than dereferencing an error result.
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? *r : JsonValue();
}

struct ErrorCase {
  const char* text;
  const char* error;
};

TEST(JsonReader, SyntaxErrorsWithPositions) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"n", "EOF while parsing a value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulla", "trailing characters at line 1 column 5"},
      {"truz", "expected ident at line 1 column 4"},
      {"faz", "expected ident at line 1 column 3"},
      {"+", "expected value at line 1 column 1"},
      {".", "expected value at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"00", "invalid number at line 1 column 2"},
      {"0x80", "trailing characters at line 1 column 2"},
      {"0.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1.e1", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ea", "invalid number at line 1 column 3"},
      {"-a", "invalid number at line 1 column 2"},
      {"1a", "trailing characters at line 1 column 2"},
      {"1e309", "number out of range at line 1 column 5"},
      {"100e777777777777777777777777777", "number out of range at line 1 column 14"},
      {"-100e777777777777777777777777777", "number out of range at line 1 column 15"},
      {"\"", "EOF while parsing a string at line 1 column 1"},
      {"\"lol", "EOF while parsing a string at line 1 column 4"},
      {"\"lol\"a", "trailing characters at line 1 column 6"},
      {"\"\\uD83C\\uFFFF\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD83Cx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD83C\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD83C", "EOF while parsing a string at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\n\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\x1F\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[ ", "EOF while parsing a list at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[]a", "trailing characters at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{ ", "EOF while parsing an object at line 1 column 2"},
      {"{1", "key must be a string at line 1 column 2"},
      {"{ \"a\"", "EOF while parsing an object at line 1 column 5"},
      {"{\"a\" 1", "expected `:` at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1 1", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{}a", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
  };
  // Streaming c.text names the failing input when a message differs.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingLimit) {
  // 127 nested arrays are the most read_value accepts.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(read_error(ok), "<ok>");
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  // Each bracket is one column, so the 128th '[' (the first one past the limit) is reported at
  // column 128.
  EXPECT_EQ(read_error(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  // Each "{\"a\":" is five characters, so 127 of them end at column 635 and the 128th opening
  // brace is at column 636; the objects are never closed because the limit is hit first.
  EXPECT_EQ(read_error(objects), "recursion limit exceeded at line 1 column 636");
  // A million open brackets are refused at the limit, not by the stack.
  EXPECT_EQ(read_error(std::string(1000000, '[')), "recursion limit exceeded at line 1 column 128");
}

// Unlike read_value, skip_value takes any depth: a million nested arrays and 100000
// object-and-array levels both pass.
TEST(JsonReader, SkippingIsIterativeAndUnlimited) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  EXPECT_EQ(skip_error(deep), "<ok>");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"k\":[";
  objects += "1";
  for (int i = 0; i < 100000; ++i) objects += "]}";
  EXPECT_EQ(skip_error(objects), "<ok>");
  // An unclosed text is reported at its end, which is column 1000000, as an unfinished list.
  EXPECT_EQ(skip_error(std::string(1000000, '[')), "EOF while parsing a list at line 1 column 1000000");
  const ErrorCase cases[] = {
      {"[1,]", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[\"\\uDC00\"]", "<ok>"},
      {"[\"\\q\"]", "invalid escape at line 1 column 4"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"[{}]", "<ok>"},
      {"{\"a\":[{},[]],\"b\":null}", "<ok>"},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_error(c.text), c.error) << c.text;
}

// Non-negative integers that fit uint64 stay uint64 and negative ones that fit int64 become int64.
// One past either limit becomes a double. "-0" becomes a double so its sign survives, and any
// fraction or exponent gives a double.
TEST(JsonReader, Numbers) {
  EXPECT_EQ(read_ok("0"), JsonValue(std::uint64_t{0}));
  EXPECT_EQ(read_ok("18446744073709551615"), JsonValue(std::uint64_t{18446744073709551615ull}));
  EXPECT_EQ(read_ok("18446744073709551616"), JsonValue(18446744073709551616.0));
  EXPECT_EQ(read_ok("-9223372036854775808"), JsonValue(std::int64_t{-9223372036854775807 - 1}));
  EXPECT_EQ(read_ok("-9223372036854775809"), JsonValue(-9223372036854775809.0));
  EXPECT_TRUE(read_ok("-0").is_double());
  EXPECT_TRUE(std::signbit(read_ok("-0").as_double()));
  EXPECT_EQ(read_ok("1.0"), JsonValue(1.0));
  EXPECT_EQ(read_ok("1e2"), JsonValue(100.0));
  EXPECT_EQ(read_ok("1E+2"), JsonValue(100.0));
  EXPECT_EQ(read_ok("0.1"), JsonValue(0.1));
  // Underflow rounds to a zero of the same sign instead of failing, whereas overflow such as
  // "1e309" is refused.
  EXPECT_EQ(read_ok("1e-400"), JsonValue(0.0));
  EXPECT_TRUE(std::signbit(read_ok("-1e-400").as_double()));
  EXPECT_TRUE(std::signbit(read_ok("-1e-99999999999").as_double()));
  EXPECT_FALSE(std::signbit(read_ok("1e-99999999999").as_double()));
  EXPECT_EQ(read_ok("0e999999999999"), JsonValue(0.0));
  EXPECT_EQ(read_ok("1e-99999999999"), JsonValue(0.0));
  // Correct rounding, also for halfway cases and long mantissas.
  EXPECT_EQ(read_ok("9007199254740993"), JsonValue(std::uint64_t{9007199254740993ull}));
  // 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2, and round-half-to-even picks
  // 2^53. Without the fraction, the integer kind holds the value exactly.
  EXPECT_EQ(read_ok("9007199254740993.0").as_double(), 9007199254740992.0);
  EXPECT_EQ(read_ok("2.2250738585072011e-308").as_double(), 2.2250738585072011e-308);
  EXPECT_EQ(read_ok("0.30000000000000004441").as_double(), 0.30000000000000004);
  // Equality tells kinds apart, so uint64 1 and double 1.0 are unequal.
  EXPECT_NE(read_ok("1"), read_ok("1.0"));
}

// Valid values read by the decoding path and passed over by the skipping
// path (the path of every unknown member), one table for both.
struct ValidCase {
  const char* text;
  JsonValue value;
};

JsonValue text_value(std::string_view s) { return JsonValue(std::string(s)); }

// Each case is decoded and compared, skipped on its own, and then placed in a document both as an
// unknown member and inside the "next" array that is read.
TEST(JsonReader, ValidValuesDecodeAndSkipAlike) {
  const ValidCase cases[] = {
      {"\"\\\"\"", text_value("\"")},
      {"\"\\\\\"", text_value("\\")},
      {"\"\\/\"", text_value("/")},
      {"\"\\b\"", text_value("\b")},
      {"\"\\f\"", text_value("\f")},
      {"\"\\n\"", text_value("\n")},
      {"\"\\r\"", text_value("\r")},
      {"\"\\t\"", text_value("\t")},
      {"\"\\u0041\\u00e9\\u20AC\"", text_value("A\xC3\xA9\xE2\x82\xAC")},
      {"\"\\uD83D\\uDE00\"", text_value("\xF0\x9F\x98\x80")},
      {"\"\\u0000\"", text_value(std::string_view("\0", 1))},
      {"\"a\\/b\\\"c\\\\\"", text_value("a/b\"c\\")},
      {"\"\xC3\xA9\xF0\x9F\x98\x80\"", text_value("\xC3\xA9\xF0\x9F\x98\x80")},
      {"0", JsonValue(std::uint64_t{0})},
      {"7", JsonValue(std::uint64_t{7})},
      {"-7", JsonValue(-7)},
      {"-0", JsonValue(-0.0)},
      {"-0.0", JsonValue(-0.0)},
      {"1.5", JsonValue(1.5)},
      {"-1.5", JsonValue(-1.5)},
      {"0.25", JsonValue(0.25)},
      {"1e5", JsonValue(1e5)},
      {"1E5", JsonValue(1e5)},
      {"1e+5", JsonValue(1e5)},
      {"1e-5", JsonValue(1e-5)},
      {"1E-5", JsonValue(1e-5)},
      {"-2.5e-3", JsonValue(-2.5e-3)},
      {"2.5E+3", JsonValue(2500.0)},
      {"0e0", JsonValue(0.0)},
      {"18446744073709551616", JsonValue(18446744073709551616.0)},
      {"1e-400", JsonValue(0.0)},
      {"-1e-400", JsonValue(-0.0)},
      {"-1e-99999999999", JsonValue(-0.0)},
      {"-0e99999999999", JsonValue(-0.0)},
      {"true", JsonValue(true)},
      {"false", JsonValue(false)},
      {"null", JsonValue()},
      {"[]", JsonValue(JsonValue::Array{})},
      {"{}", JsonValue(JsonValue::Object{})},
      {"[1e-5,\"\\/\",{\"\\/\":-1E+2}]",
       JsonValue(JsonValue::Array{JsonValue(1e-5), text_value("/"),
                                  JsonValue(JsonValue::Object{{"/", JsonValue(-100.0)}})})},
  };
  for (const auto& c : cases) {
    const JsonValue v = read_ok(c.text);
    EXPECT_EQ(v, c.value) << c.text;
    // The sign bit is checked separately so that the -0 cases must yield a negative zero and not
    // merely compare equal.
    if (c.value.is_double()) {
      ASSERT_TRUE(v.is_double()) << c.text;
      EXPECT_EQ(std::signbit(v.as_double()), std::signbit(c.value.as_double())) << c.text;
    }
    EXPECT_EQ(skip_error(c.text), "<ok>") << c.text;
    // As the value of an unknown member, followed by a member that is read.
    const std::string doc = std::string("{\"unknown\":") + c.text + ",\"next\":[" + c.text + "]}";
    auto r = read_json_document(doc, [](JsonReader& reader) -> JsonResult<JsonValue> {
      JsonValue out;
      // read_map calls back once per key with a reader positioned at that member's value. The
      // callback must consume the value either way, so unknown keys are skipped rather than
      // ignored.
      KS_TRY_VOID(reader.read_map("a map", [&](std::string key, JsonReader& r) -> JsonResult<void> {
        if (key != "next") return r.skip_value();
        out = KS_TRY(r.read_value());
        return Ok{};
      }));
      // out stays null if "next" never arrives, which the check below would catch as a mismatch.
      return out;
    });
    ASSERT_TRUE(r.ok()) << doc << ": " << r.error().to_string();
    EXPECT_EQ(*r, JsonValue(JsonValue::Array{c.value})) << doc;
  }
}

// Long digit strings whose decimal exponent exceeds nine digits read as
// their short forms do: the digits alone are far out of range, and so is
// the exponent alone, the other way.
TEST(JsonReader, LongNumbersKeepTheirMagnitude) {
  const std::string zeros(1000000, '0');
  const std::string large_small = "1" + zeros + "e-1000000000";    // 10^(10^6 - 10^9): tiny
  const std::string small_large = "0." + zeros + "1e1000000000";   // 10^(10^9 - 10^6 - 1): huge
  const std::string negative_small = "-" + large_small;
  // 10^6 − 10^9 = −999000000, so large_small has the same value as this short form, and both read
  // as positive zero.
  EXPECT_EQ(read_ok("1e-999000000"), JsonValue(0.0));
  // 10^9 − 10^6 − 1 = 998999999, the short form of small_large. Column 11 is the whole text, so
  // the range error is reported once the number has been scanned.
  EXPECT_EQ(read_error("1e998999999"), "number out of range at line 1 column 11");
  const JsonValue tiny = read_ok(large_small);
  EXPECT_EQ(tiny, JsonValue(0.0));
  EXPECT_FALSE(std::signbit(tiny.as_double()));
  const JsonValue negative_tiny = read_ok(negative_small);
  EXPECT_EQ(negative_tiny, JsonValue(-0.0));
  EXPECT_TRUE(std::signbit(negative_tiny.as_double()));
  // The whole text is 2 + 1000000 + 1 + 1 + 10 = 1000014 characters, so here too the range error
  // comes at the number's end.
  EXPECT_EQ(read_error(small_large), "number out of range at line 1 column 1000014");
  // Skipping checks only the syntax of the number, so neither magnitude fails it.
  EXPECT_EQ(skip_error(large_small), "<ok>");
  EXPECT_EQ(skip_error(small_large), "<ok>");
}

TEST(JsonReader, Strings) {
  EXPECT_EQ(read_ok("\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\""), JsonValue("a\"b\\c/d\b\f\n\r\t"));
  EXPECT_EQ(read_ok("\"\\u00e9\\uD83D\\uDE00\""), JsonValue("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ(read_ok("\"\xC3\xA9\xF0\x9F\x98\x80\""), JsonValue("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ(read_ok("\"\\u0000\""), JsonValue(std::string(1, '\0')));
}

// Plain runs are scanned many bytes at a time: whatever the run's length,
// a string ends at its quote and stops at its first escape, control byte
// or byte beyond ASCII, and what follows is read on from there.
TEST(JsonReader, StringsAtEveryLengthAndOffset) {
  // The run and the tail always total 20 bytes, so the special byte moves through every offset
  // while the text length stays fixed.
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string run(n, 'a');
    const std::string tail(20 - n, 'b');
    // Space, 0x7F and '~' are plain bytes that must not end the run; only bytes below 0x20,
    // escapes, quotes and bytes above 0x7F do.
    const std::string plain = run + " \x7f~" + tail;
    EXPECT_EQ(read_ok("[\"" + plain + "\",\"" + run + "\"]"), JsonValue(JsonValue::Array{JsonValue(plain), JsonValue(run)}));
    EXPECT_EQ(read_ok("\"" + run + "\\n" + tail + "\""), JsonValue(run + "\n" + tail));
    EXPECT_EQ(read_ok("\"" + run + "\xC3\xA9" + tail + "\""), JsonValue(run + "\xC3\xA9" + tail));
    // Column n + 2 counts the opening quote, the run and the offending byte. The EOF case counts
    // only the quote and run (n + 1), and the skipping path reports the control byte at n + 1,
    // before counting it.
    const std::string column = std::to_string(n + 2);
    EXPECT_EQ(read_error("\"" + run + "\x1f" + tail + "\""),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + column);
    EXPECT_EQ(read_error("\"" + run + "\xff" + tail + "\""), "invalid unicode code point at line 1 column " + column);
    EXPECT_EQ(read_error("\"" + run), "EOF while parsing a string at line 1 column " + std::to_string(n + 1));
    EXPECT_EQ(skip_error("\"" + run + "\x1f" + tail + "\""),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + std::to_string(n + 1));
  }
}

TEST(JsonReader, ObjectsSortedLastKeyWins) {
  const JsonValue v = read_ok(" { \"b\" : 1 , \"a\" : [ true , false , null ] , \"b\" : 2 } ");
  // The repeated "b" keeps its later value 2, and the writer emits keys in sorted order with no
  // whitespace.
  EXPECT_EQ(to_json_text(v), "{\"a\":[true,false,null],\"b\":2}");
}

TEST(JsonReader, ObjectsOfOneShapeAndOfManyKeys) {
  // Shapes seen again, other keys of the same count, repeats, escaped keys.
  const JsonValue v = read_ok(
      "[{\"b\":1,\"a\":2},{\"b\":3,\"a\":4},{\"d\":5,\"c\":6},{\"a\":7,\"a\":8},{\"b\":9,\"a\":10},"
      "{\"\\u0062\":{\"y\":1,\"x\":2},\"a\":[{\"b\":0,\"a\":1}]},{\"a\":7,\"a\":8}]");
  EXPECT_EQ(to_json_text(v),
            "[{\"a\":2,\"b\":1},{\"a\":4,\"b\":3},{\"c\":6,\"d\":5},{\"a\":8},{\"a\":10,\"b\":9},"
            "{\"a\":[{\"a\":1,\"b\":0}],\"b\":{\"x\":2,\"y\":1}},{\"a\":8}]");
  // Many keys, backwards, each given twice: the second value stays.
  for (const int n : {5, 10, 20, 40}) {
    std::string text = "{";
    for (int round = 0; round < 2; ++round) {
      // Keys k100 upward all have the same length, so byte order matches numeric order. Each round
      // writes them from the highest down, and only the second round's values (k + 1000) are
      // expected.
      for (int k = n; k-- > 0;) {
        text += "\"k" + std::to_string(100 + k) + "\":" + std::to_string(k + 1000 * round) + ",";
      }
    }
    // The last trailing comma becomes the closing brace; n is at least 5, so a comma is always
    // there.
    text.back() = '}';
    std::string expected = "{";
    for (int k = 0; k < n; ++k) expected += "\"k" + std::to_string(100 + k) + "\":" + std::to_string(k + 1000) + ",";
    expected.back() = '}';
    EXPECT_EQ(to_json_text(read_ok(text)), expected) << n;
  }
}

TEST(JsonWriter, Texts) {
  EXPECT_EQ(to_json_text(JsonValue("line\nquote\"back\\slash/\x01\x1f\x7f\xC3\xA9\b\f\r\t")),
            "\"line\\nquote\\\"back\\\\slash/\\u0001\\u001f\x7f\xC3\xA9\\b\\f\\r\\t\"");
  // Doubles always print with a fraction or an exponent, so they read back as doubles, while
  // integers print bare.
  EXPECT_EQ(to_json_text(JsonValue(1.0)), "1.0");
  EXPECT_EQ(to_json_text(JsonValue(100.0)), "100.0");
  EXPECT_EQ(to_json_text(JsonValue(std::uint64_t{1})), "1");
  EXPECT_EQ(to_json_text(JsonValue(-5)), "-5");
  EXPECT_EQ(to_json_text(JsonValue(-0.0)), "-0.0");
  EXPECT_EQ(to_json_text(JsonValue(1e300)), "1e300");
  EXPECT_EQ(to_json_text(JsonValue(JsonValue::Object{})), "{}");
  EXPECT_EQ(to_json_text(JsonValue(JsonValue::Array{})), "[]");
}

TEST(JsonWriter, RoundTripKeepsKinds) {
  // Each text is already in the writer's form (sorted keys, no spaces, no redundant digits), so
  // reading and writing it must reproduce it byte for byte, kinds included.
  for (const char* text : {"[1,1.0,-1,-1.5,0.1,1e21,1.5e-7,null,true,false,\"x\",{\"a\":{}}]",
                           "{\"\":[],\"a\":[[[]]],\"b\":18446744073709551615,\"c\":-9223372036854775808}",
                           "[2.2250738585072014e-308,1.7976931348623157e308,5e-324]"}) {
    EXPECT_EQ(to_json_text(read_ok(text)), text);
  }
}

TEST(JsonWriter, DeepValuesWithoutRecursion) {
  // The value starts as null and is wrapped in a one-element array 200000 times.
  JsonValue v;
  for (int i = 0; i < 200000; ++i) {
    JsonValue::Array wrapper;
    wrapper.push_back(std::move(v));
    v = JsonValue(std::move(wrapper));
  }
  const std::string text = to_json_text(v);
  // 200000 opening brackets, "null" and 200000 closing brackets give 400004 characters.
  EXPECT_EQ(text.size(), 200000u * 2 + 4);
  EXPECT_EQ(text.substr(0, 3), "[[[");
}

}  // namespace
}  // namespace kestavo
