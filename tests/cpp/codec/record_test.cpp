/*
 * Checks the record codec, where a RecordFields specialisation lists a type's fields and
 * everything else follows from that list. The list fixes the compile-time layout (field indices,
 * preformatted JSON keys, required flags and error wording), the order in which the JSON and CBOR
 * writers emit fields, and how the readers take them back from CBOR, JSON text or a buffered
 * value. Gauge covers each presence flag and the optional codecs, Chime an enum written by name,
 * and Sign fields reached through a member struct. Reader errors are compared as exact message
 * strings.
 */
#include "codec/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "testing/cbor_form_test_util.hpp"

namespace kestavo {

// A record of every presence and a few codecs, each field with its own
// value, so that a field written or read as another shows.
struct Gauge {
  std::string label;
  std::int64_t offset = 0;
  // Marked kRequiredInArray below: in the array form a slot for it must be present, though null is
  // accepted; in the map form it may be left out.
  std::optional<std::int64_t> low;
  std::optional<std::string> note;
  std::optional<JsonValue> extra;

  friend bool operator==(const Gauge&, const Gauge&) = default;
};

enum class Tone : std::uint8_t { Soft, Loud };
// Indexed by Tone's underlying value, so Soft is written as "soft" and Loud as "loud". Any other
// name fails with "unknown variant".
inline constexpr std::array<std::string_view, 2> kToneNames = {"soft", "loud"};

struct Chime {
  Tone tone = Tone::Soft;
  std::uint32_t count = 0;

  friend bool operator==(const Chime&, const Chime&) = default;
};

template <>
struct RecordFields<Gauge> {
  // Used in type and length errors; the layout derives "struct Gauge with 5 elements" from it.
  // Chime has none and falls back to "map".
  static constexpr std::string_view expecting = "struct Gauge";
  // The tuple order gives the field indices 0 to 4, the order the writers emit, and the slot order
  // of the array form.
  static constexpr auto fields = std::tuple{
      field<TextCodec>("label", &Gauge::label, kRequired),
      field<I64Codec>("offset", &Gauge::offset),
      field<OptionalCodec<I64Codec>>("low", &Gauge::low, kRequiredInArray),
      field<OptionalCodec<TextCodec>>("note", &Gauge::note),
      field<OptionalJsonValueCodec>("extra", &Gauge::extra),
  };
};

template <>
struct RecordFields<Chime> {
  static constexpr auto fields = std::tuple{
      field<EnumNameCodec<Tone, kToneNames>>("tone", &Chime::tone, kRequired),
      field<U32Codec>("count", &Chime::count),
  };
};

// A record whose fields partly live in a struct it holds.
struct Label {
  std::string lang;
  std::string text;

  friend bool operator==(const Label&, const Label&) = default;
};

struct Sign {
  Label label;
  std::string place;

  friend bool operator==(const Sign&, const Sign&) = default;
};

template <>
struct RecordFields<Sign> {
  // Two member pointers reach through Sign::label to a Label member, so lang and text appear as
  // top-level keys beside place, in this order.
  static constexpr auto fields = std::tuple{
      field<TextCodec>("lang", &Sign::label, &Label::lang, kRequired),
      field<TextCodec>("text", &Sign::label, &Label::text),
      field<TextCodec>("place", &Sign::place),
  };
};

namespace {

using namespace test;

// Gauge has no JSON reader of I64 text; its JSON form is read back through
// a buffered value instead.
RecordResult<Gauge> gauge_from_json(std::string_view text) {
  // Accepts a tagged document whose tag must be one of kToneNames. That is the "kind" key in the
  // object form and the first element in the array form; what follows is kept as a buffered value.
  auto content = read_json_document(text, [](JsonReader& r) {
    return r.read_tagged(TagSpec{"internally tagged enum Reading", std::span<const std::string_view>(kToneNames)});
  });
  // Reader errors become a RecordError carrying the reader's message text.
  if (!content.ok()) return fail(RecordError{content.error().to_string()});
  return read_record_buffered<Gauge>(*content, BufferOrigin::Json);
}

// Every field is set away from its default so that a field swapped with another shows as a
// mismatch.
Gauge full_gauge() { return Gauge{"tank", -3, 7, "calibrated", JsonValue(JsonValue::Array{JsonValue(1.5)})}; }

TEST(Record, LayoutFollowsTheDescription) {
  using L = RecordLayout<Gauge>;
  static_assert(L::size == 5);
  static_assert(field_index<Gauge>("label") == 0 && field_index<Gauge>("extra") == 4);
  static_assert(field_index<Gauge>("missing") == kNoField);
  // Each key is stored with a leading comma. The output below has no comma before "label", so the
  // writer drops it for the first field.
  static_assert(L::json_key(0) == ",\"label\":" && L::json_key(4) == ",\"extra\":");
  EXPECT_TRUE(L::specs[0].required);
  EXPECT_FALSE(L::specs[1].required || L::specs[1].required_in_array);
  EXPECT_TRUE(L::specs[2].required_in_array);
  EXPECT_FALSE(L::specs[2].required);
  EXPECT_EQ(L::spec.expecting, "struct Gauge");
  EXPECT_EQ(L::spec.length_expecting, "struct Gauge with 5 elements");
  EXPECT_EQ(RecordLayout<Chime>::spec.expecting, "map");
}

TEST(Record, JsonWritersEmitEveryFieldInOrder) {
  std::string out;
  JsonWriter w(out);
  write_record_json(w, full_gauge());
  EXPECT_EQ(out, R"({"label":"tank","offset":-3,"low":7,"note":"calibrated","extra":[1.5]})");
  out.clear();
  write_record_json(w, Gauge{});
  // Empty optionals are written as null rather than left out, so every key is always present.
  EXPECT_EQ(out, R"({"label":"","offset":0,"low":null,"note":null,"extra":null})");
  out.clear();
  // The tag pair comes first, ahead of the record's own fields.
  write_tagged_record_json(w, "kind", "loud", full_gauge());
  EXPECT_EQ(out, R"({"kind":"loud","label":"tank","offset":-3,"low":7,"note":"calibrated","extra":[1.5]})");
}

TEST(Record, CborWritersEmitEveryFieldInOrder) {
  const std::string hex = write_hex([](CborWriter& w) { write_record_cbor(w, full_gauge()); });
  // A5 heads a map of five pairs. -3 is a negative integer with argument 2, giving 0x22. 1.5 fits
  // a half float, F9 3E 00, inside the one-element array 81.
  EXPECT_EQ(hex, "A5 " + text_hex("label") + " " + text_hex("tank") + " " + text_hex("offset") + " 22 " +
                     text_hex("low") + " 07 " + text_hex("note") + " " + text_hex("calibrated") + " " +
                     text_hex("extra") + " 81 F9 3E 00");
  // The tag is written as given ("soft") and does not follow chime.tone (Loud). A3 counts the tag
  // pair plus two fields.
  EXPECT_EQ(write_hex([](CborWriter& w) { write_tagged_record_cbor(w, "kind", "soft", Chime{Tone::Loud, 9}); }),
            "A3 " + text_hex("kind") + " " + text_hex("soft") + " " + text_hex("tone") + " " + text_hex("loud") +
                " " + text_hex("count") + " 09");
}

TEST(Record, CborReaderTakesTheWrittenFormBack) {
  const auto read_chime = [](CborReader& r) { return read_record_cbor<Chime>(r); };
  // 70000 is above 65535, so the count needs a four-byte unsigned head rather than a short one.
  const Chime chime{Tone::Loud, 70000};
  EXPECT_EQ(read_value(write_hex([&](CborWriter& w) { write_record_cbor(w, chime); }), read_chime), chime);
  // Keys in any order, unknown ones skipped, absent ones left at their default.
  EXPECT_EQ(read_value("A2 " + text_hex("x") + " 01 " + text_hex("tone") + " " + text_hex("loud"), read_chime),
            (Chime{Tone::Loud, 0}));
  // count alone is not enough, because tone is kRequired.
  EXPECT_EQ(read_error("A1 " + text_hex("count") + " 01", read_chime), semantic("missing field `tone`"));
  EXPECT_EQ(read_error("A2 " + text_hex("tone") + " " + text_hex("soft") + " " + text_hex("tone") + " " +
                           text_hex("loud"),
                       read_chime),
            semantic("duplicate field `tone`"));
  EXPECT_EQ(read_error("A1 " + text_hex("tone") + " " + text_hex("quiet"), read_chime),
            semantic("unknown variant `quiet`, expected `soft` or `loud`"));
  // 80 is an empty array; Chime only accepts a map, and "map" is its default expecting text.
  EXPECT_EQ(read_error("80", read_chime), semantic("invalid type: sequence, expected map"));
}

TEST(Record, BufferedReaderTakesEachFieldToItsMember) {
  auto g = gauge_from_json(R"({"kind":"loud","label":"tank","offset":-3,"low":7,"note":"calibrated","extra":[1.5]})");
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_EQ(*g, full_gauge());
  // The array form: an optional required in the array must still be given.
  g = gauge_from_json(R"(["loud","tank",-3,null])");
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_EQ(*g, (Gauge{"tank", -3, std::nullopt, std::nullopt, std::nullopt}));
  // After the tag only two fields remain, so low's required slot is missing; the length reported
  // is 2.
  g = gauge_from_json(R"(["loud","tank",-3])");
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message, "invalid length 2, expected struct Gauge with 5 elements");
  // offset is optional but label is kRequired.
  g = gauge_from_json(R"({"kind":"soft","offset":1})");
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().message, "missing field `label`");
}

TEST(Record, NestedFieldsStandInTheListedOrder) {
  const Sign sign{.label = {.lang = "en", .text = "exit"}, .place = "gate"};
  std::string out;
  JsonWriter w(out);
  write_record_json(w, sign);
  EXPECT_EQ(out, R"({"lang":"en","text":"exit","place":"gate"})");
  const std::string hex = write_hex([&](CborWriter& cw) { write_record_cbor(cw, sign); });
  EXPECT_EQ(hex, "A3 " + text_hex("lang") + " " + text_hex("en") + " " + text_hex("text") + " " + text_hex("exit") +
                     " " + text_hex("place") + " " + text_hex("gate"));
  EXPECT_EQ(read_value(hex, [](CborReader& r) { return read_record_cbor<Sign>(r); }), sign);
  // Both a reordered object and the positional array must rebuild the nested Label.
  for (const std::string_view text : {R"({"text":"exit","place":"gate","lang":"en"})", R"(["en","exit","gate"])"}) {
    JsonReader r(text);
    auto read = read_record_json<Sign>(r);
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_EQ(*read, sign) << text;
  }
  JsonReader r(R"({"text":"exit"})");
  auto missing = read_record_json<Sign>(r);
  ASSERT_FALSE(missing.ok());
  // Column 15 is the closing brace of the 15-character input, where the missing field is detected.
  EXPECT_EQ(missing.error().to_string(), "missing field `lang` at line 1 column 15");
}

TEST(Record, OptionalWriterMethods) {
  std::string out;
  JsonWriter jw(out);
  const auto json_int = [](JsonWriter& w, std::int64_t v) { w.signed_integer(v); };
  jw.optional(std::optional<std::int64_t>(-4), json_int);
  jw.comma();
  jw.optional(std::optional<std::int64_t>(), json_int);
  // optional writes the value or null; the separator between the two comes from the explicit
  // comma().
  EXPECT_EQ(out, "-4,null");
  const auto cbor_int = [](CborWriter& w, std::int64_t v) { w.int64(v); };
  EXPECT_EQ(write_hex([&](CborWriter& w) {
              w.optional(std::optional<std::int64_t>(-4), cbor_int);
              w.optional(std::optional<std::int64_t>(), cbor_int);
            }),
            "23 F6");
}

}  // namespace
}  // namespace kestavo
