/*
 * Tests the readers that turn an already-parsed tree of BufferedValue, from JSON or CBOR, into
 * tagged enums, struct variant fields, unit enums, strings and JSON values, along with the text
 * forms used in error messages and float printing. Small builders make the trees, and most tests
 * compare exact error messages. BufferOrigin changes how some inputs are named: a null is "null"
 * for JSON but "Option value" for CBOR. read_pair drives read_variant_fields with a callback that
 * records each field name and signed value in the order they are delivered.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "codec/buffered_reader.hpp"
#include "codec/float_text.hpp"
#include "codec/record_reader.hpp"
#include "codec/value_description.hpp"

namespace kestavo {
namespace {

using BV = BufferedValue;

BV str(const char* s) { return BV(BV::Storage(std::string(s))); }
// Text goes into the BV::Bytes alternative rather than a string, standing in for CBOR byte
// strings, which several readers accept where a string is expected.
BV bytes(std::string s) { return BV(BV::Storage(BV::Bytes{std::move(s)})); }
BV u(std::uint64_t v) { return BV(BV::Storage(v)); }
// u and i differ only in argument type, so u(3) stores an unsigned value and i(-1) a signed one;
// the messages show the two are handled differently.
BV i(std::int64_t v) { return BV(BV::Storage(v)); }
BV f(double v) { return BV(BV::Storage(v)); }
// A default-constructed BV is the null value.
BV null() { return BV(); }
BV arr(std::initializer_list<BV> items) { return BV(BV::Storage(BV::Array(items))); }
BV map(std::initializer_list<std::pair<BV, BV>> entries) { return BV(BV::Storage(BV::Map(entries))); }

TEST(ValueDescription, Descriptions) {
  EXPECT_EQ(describe_bool(true), "boolean `true`");
  EXPECT_EQ(describe_unsigned(5), "integer `5`");
  EXPECT_EQ(describe_signed(-1), "integer `-1`");
  EXPECT_EQ(describe_float(1.5, FloatStyle::Json), "floating point `1.5`");
  EXPECT_EQ(describe_float(2.0, FloatStyle::Json), "floating point `2.0`");
  EXPECT_EQ(describe_float(1e21, FloatStyle::Json), "floating point `1e21`");
  EXPECT_EQ(describe_float(1e21, FloatStyle::Plain), "floating point `1000000000000000000000.0`");
  EXPECT_EQ(describe_string("abc"), "string \"abc\"");
  EXPECT_EQ(describe_string("a\"b\\c\nd\x01" "\xC3\xA9"), "string \"a\\\"b\\\\c\\nd\\u{1}\xC3\xA9\"");
  EXPECT_EQ(describe_string("\xFF"), "string \"\xEF\xBF\xBD\"");
}

// Exactly one name gives "expected `x`", two are joined with "or", and three or more give "one of"
// with commas; the element count is singular only for 1.
TEST(ValueDescription, VariantNamesJoin) {
  std::array<std::string_view, 1> one{"interpolator"};
  std::array<std::string_view, 2> two{"Float", "Bool"};
  std::array<std::string_view, 3> three{"a", "b", "c"};
  EXPECT_EQ(unknown_variant_message("xyz", one), "unknown variant `xyz`, expected `interpolator`");
  EXPECT_EQ(unknown_variant_message("x", two), "unknown variant `x`, expected `Float` or `Bool`");
  EXPECT_EQ(unknown_variant_message("", three), "unknown variant ``, expected one of `a`, `b`, `c`");
  EXPECT_EQ(elements_in_sequence(1), "1 element in sequence");
  EXPECT_EQ(elements_in_sequence(3), "3 elements in sequence");
}

TEST(FloatText, JsonForm) {
  struct Case {
    double value;
    const char* json;
    const char* plain;
  };
  // The JSON form uses an exponent for 1e21, 1e-6 and 1e-7 but not for 1e-5. 12345678901234567
  // needs rounding and gets 1.2345678901234568e16, while the plain form never uses an exponent. A
  // null plain entry leaves that value unchecked.
  const Case cases[] = {
      {1.0, "1.0", "1.0"},
      {100.0, "100.0", "100.0"},
      {2.5, "2.5", "2.5"},
      {0.1, "0.1", "0.1"},
      {-0.0, "-0.0", "-0.0"},
      {0.0, "0.0", "0.0"},
      {1e21, "1e21", "1000000000000000000000.0"},
      {1.5e300, "1.5e300", nullptr},
      {1e-7, "1e-7", "0.0000001"},
      {0.0001, "0.0001", "0.0001"},
      {1e-5, "0.00001", "0.00001"},
      {1e-6, "1e-6", "0.000001"},
      {1234567890123456.0, "1234567890123456.0", "1234567890123456.0"},
      {12345678901234567.0, "1.2345678901234568e16", "12345678901234568.0"},
      {5e-324, "5e-324", nullptr},
      {-3.25, "-3.25", "-3.25"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_float(out, c.value);
    EXPECT_EQ(out, c.json);
    if (c.plain) {
      out.clear();
      append_plain_float(out, c.value);
      EXPECT_EQ(out, c.plain);
    }
  }
}

// The tag key is `kind`, as the messages show, and it is found even when it is not the first
// entry. It is taken out of entries, so tag_position stays kNoField and one entry remains. In a
// sequence the first element is the tag: here index 1 selects "slice" and one element is left.
TEST(BufferedReader, SplitTaggedFindsTagAnywhere) {
  static constexpr std::array<std::string_view, 2> kNames{"integer", "slice"};
  const TagSpec spec{"internally tagged enum IndexItem", kNames};
  auto r = split_tagged(map({{str("value"), u(3)}, {str("kind"), str("integer")}}), spec, BufferOrigin::Json);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->variant, 0u);
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->tag_position, kNoField);
  EXPECT_EQ(r->entries[0].second, u(3));

  // With CBOR origin, both the tag key and its value may be byte strings.
  auto bytes_key = split_tagged(map({{bytes("kind"), bytes("slice")}}), spec, BufferOrigin::Cbor);
  ASSERT_TRUE(bytes_key.ok());
  EXPECT_EQ(bytes_key->variant, 1u);

  auto seq = split_tagged(arr({u(1), null()}), spec, BufferOrigin::Json);
  ASSERT_TRUE(seq.ok());
  EXPECT_TRUE(seq->is_sequence);
  EXPECT_EQ(seq->variant, 1u);
  EXPECT_EQ(seq->elements.size(), 1u);
}

TEST(BufferedReader, SplitTaggedRefusals) {
  static constexpr std::array<std::string_view, 2> kNames{"integer", "slice"};
  const TagSpec spec{"internally tagged enum IndexItem", kNames};
  struct Case {
    BV value;
    BufferOrigin origin;
    const char* message;
  };
  // Anything other than a map or sequence is a type error. An empty map or sequence lacks the tag.
  // Names match case-sensitively. An integer tag must be below the count of names (2 here), while
  // negative integers and floats are not identifiers at all.
  const Case cases[] = {
      {str("x"), BufferOrigin::Json, "invalid type: string \"x\", expected internally tagged enum IndexItem"},
      {null(), BufferOrigin::Json, "invalid type: null, expected internally tagged enum IndexItem"},
      {null(), BufferOrigin::Cbor, "invalid type: Option value, expected internally tagged enum IndexItem"},
      {map({}), BufferOrigin::Json, "missing field `kind`"},
      {arr({}), BufferOrigin::Json, "missing field `kind`"},
      {map({{str("kind"), str("integer")}, {str("kind"), str("integer")}}), BufferOrigin::Json,
       "duplicate field `kind`"},
      {map({{str("kind"), str("Integer")}}), BufferOrigin::Json,
       "unknown variant `Integer`, expected `integer` or `slice`"},
      {map({{str("kind"), bytes("a\xFF")}}), BufferOrigin::Cbor,
       "unknown variant `a\xEF\xBF\xBD`, expected `integer` or `slice`"},
      {map({{str("kind"), u(2)}}), BufferOrigin::Json, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {map({{str("kind"), i(-1)}}), BufferOrigin::Json, "invalid type: integer `-1`, expected variant identifier"},
      {map({{str("kind"), f(2.0)}}), BufferOrigin::Json, "invalid type: floating point `2.0`, expected variant identifier"},
  };
  for (const auto& c : cases) {
    // The cases are const, so each value is copied before being handed over.
    auto r = split_tagged(BV(c.value), spec, c.origin);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

// A map missing a or c fails, while one missing b passes, as the cases below show.
constexpr FieldSpec kPairFields[] = {{"a", true}, {"b", false}, {"c", true}};
// The second text is the expectation used when a sequence is too short.
const RecordSpec kPair{kPairFields, "struct variant T::P", "struct variant T::P with 3 elements"};

// A map goes to entries and anything else is taken as an array. The callback appends "name=value;"
// for each field in the order it is delivered, and any failed read ends the run.
RecordResult<std::string> read_pair(BV content) {
  TaggedContent tc;
  if (auto* m = content.get_if<BV::Map>()) {
    tc.entries = std::move(*m);
  } else {
    tc.is_sequence = true;
    tc.elements = std::move(content.as<BV::Array>());
  }
  std::string seen;
  KS_TRY_VOID(read_variant_fields(tc, kPair, BufferOrigin::Json, [&](std::size_t field, BV& value) -> RecordResult<void> {
    seen += kPairFields[field].name;
    seen += "=" + std::to_string(KS_TRY(read_buffered_signed(value, BufferOrigin::Json))) + ";";
    return Ok{};
  }));
  return seen;
}

TEST(BufferedReader, VariantFields) {
  // Keys may be names or integer indices (u(0) is a). Unknown keys such as "zz" and 7 are skipped,
  // and the callbacks follow map order, so c comes before a.
  EXPECT_EQ(*read_pair(map({{str("c"), u(3)}, {u(0), i(-1)}, {str("zz"), str("skipped")}, {u(7), null()}})),
            "c=3;a=-1;");
  EXPECT_EQ(*read_pair(arr({u(1), u(2), u(3)})), "a=1;b=2;c=3;");
  struct Case {
    BV content;
    const char* message;
  };
  // The first required field missing, in field order, is reported. Duplicates are found only when
  // reached: {a:"bad", a:1} fails on the first value's type before the repeat is seen. Short
  // arrays use the RecordSpec text, and long ones use elements_in_sequence. 2^63 does not fit in
  // i64.
  const Case cases[] = {
      {map({{str("a"), u(1)}}), "missing field `c`"},
      {map({{str("b"), u(1)}}), "missing field `a`"},
      {map({{str("a"), u(1)}, {str("a"), str("bad")}}), "duplicate field `a`"},
      {map({{str("a"), str("bad")}, {str("a"), u(1)}}), "invalid type: string \"bad\", expected i64"},
      {map({{i(-1), u(1)}}), "invalid type: integer `-1`, expected field identifier"},
      {arr({u(1), u(2)}), "invalid length 2, expected struct variant T::P with 3 elements"},
      {arr({}), "invalid length 0, expected struct variant T::P with 3 elements"},
      {arr({u(1), u(2), u(3), u(4)}), "invalid length 4, expected 3 elements in sequence"},
      {map({{str("a"), u(9223372036854775808ull)}}), "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    auto r = read_pair(c.content);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(BufferedReader, VariantFieldsPassOverATagLeftInPlace) {
  TaggedContent map_form;
  map_form.entries = BV::Map{{str("c"), u(3)}, {str("kind"), str("p")}, {str("a"), u(1)}};
  // The tag entry at index 1 stays in the map and must be passed over, not read as a field.
  map_form.tag_position = 1;
  std::string seen;
  auto collect = [&](std::size_t field, BV& value) -> RecordResult<void> {
    seen += kPairFields[field].name;
    seen += std::to_string(KS_TRY(read_buffered_signed(value, BufferOrigin::Cbor)));
    return Ok{};
  };
  ASSERT_TRUE(read_variant_fields(map_form, kPair, BufferOrigin::Cbor, collect).ok());
  EXPECT_EQ(seen, "c3a1");

  TaggedContent array_form;
  array_form.is_sequence = true;
  array_form.elements = BV::Array{str("p"), u(1), u(2), u(3), u(4)};
  array_form.tag_position = 0;
  seen.clear();
  // The tag at index 0 is skipped, so fields come from elements 1 to 3. The callback runs for all
  // three before the four elements after the tag are found too many, so seen is filled even though
  // the call fails.
  auto r = read_variant_fields(array_form, kPair, BufferOrigin::Cbor, collect);
  EXPECT_EQ(seen, "a1b2c3");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "invalid length 4, expected 3 elements in sequence");
}

// A unit variant may come as a string, as bytes from CBOR, as an index, or as a one-key map whose
// value is null from JSON or an empty map from CBOR.
TEST(BufferedReader, UnitEnum) {
  static constexpr std::array<std::string_view, 3> kNames{"input", "state", "dstate"};
  EXPECT_EQ(*read_buffered_unit_enum(str("state"), kNames, BufferOrigin::Json), 1u);
  EXPECT_EQ(*read_buffered_unit_enum(bytes("dstate"), kNames, BufferOrigin::Cbor), 2u);
  EXPECT_EQ(*read_buffered_unit_enum(u(2), kNames, BufferOrigin::Json), 2u);
  EXPECT_EQ(*read_buffered_unit_enum(map({{str("state"), null()}}), kNames, BufferOrigin::Json), 1u);
  EXPECT_EQ(*read_buffered_unit_enum(map({{str("state"), map({})}}), kNames, BufferOrigin::Cbor), 1u);
  struct Case {
    BV value;
    BufferOrigin origin;
    const char* message;
  };
  // A CBOR null is not accepted as unit. A map needs exactly one key. Sequences and negative
  // integers are neither string nor map, and names match case-sensitively.
  const Case cases[] = {
      {u(3), BufferOrigin::Json, "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {map({{str("state"), null()}}), BufferOrigin::Cbor, "invalid type: Option value, expected unit"},
      {map({{str("state"), u(1)}}), BufferOrigin::Json, "invalid type: integer `1`, expected unit"},
      {map({}), BufferOrigin::Json, "invalid value: map, expected map with a single key"},
      {map({{str("state"), null()}, {str("input"), null()}}), BufferOrigin::Json,
       "invalid value: map, expected map with a single key"},
      {arr({u(1)}), BufferOrigin::Json, "invalid type: sequence, expected string or map"},
      {i(-2), BufferOrigin::Json, "invalid type: integer `-2`, expected string or map"},
      {map({{i(-2), null()}}), BufferOrigin::Json, "invalid type: integer `-2`, expected variant identifier"},
      {str("Input"), BufferOrigin::Json, "unknown variant `Input`, expected one of `input`, `state`, `dstate`"},
      {map({{str("x"), u(1)}}), BufferOrigin::Json, "unknown variant `x`, expected one of `input`, `state`, `dstate`"},
  };
  for (const auto& c : cases) {
    auto r = read_buffered_unit_enum(c.value, kNames, c.origin);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(BufferedReader, JsonValueConversion) {
  // The byte-string key "b" is accepted because a string key came first. Its NaN value becomes
  // null and replaces the earlier "b", so the result holds only a and a null b.
  BV v = map({{str("b"), u(1)}, {str("a"), arr({f(1.0), i(-2), null(), str("s")})}, {bytes("b"), f(NAN)}});
  auto r = read_buffered_json_value(v, BufferOrigin::Cbor);
  ASSERT_TRUE(r.ok());
  JsonValue::Object expected;
  expected.emplace("a", JsonValue(JsonValue::Array{JsonValue(1.0), JsonValue(-2), JsonValue(), JsonValue("s")}));
  expected.emplace("b", JsonValue());
  EXPECT_EQ(*r, JsonValue(expected));

  // If the first key is a byte string, the value is refused as an object.
  BV first_bytes = map({{bytes("a"), u(1)}});
  EXPECT_EQ(read_buffered_json_value(first_bytes, BufferOrigin::Cbor).error().message,
            "invalid type: byte array, expected a string key");
  // A later byte-string key that is not valid UTF-8 is refused.
  BV later_bad = map({{str("a"), u(1)}, {bytes("\xFF"), u(1)}});
  EXPECT_EQ(read_buffered_json_value(later_bad, BufferOrigin::Cbor).error().message,
            "invalid type: byte array, expected a string");
  BV nested_bytes = arr({bytes("x")});
  EXPECT_EQ(read_buffered_json_value(nested_bytes, BufferOrigin::Cbor).error().message,
            "invalid type: byte array, expected any valid JSON value");
}

TEST(BufferedReader, Strings) {
  // Valid UTF-8 bytes read as a string, but the truncated sequence \xC3 is an invalid value.
  BV good = bytes("abc");
  EXPECT_EQ(*read_buffered_string(good, BufferOrigin::Cbor), "abc");
  BV bad = bytes("\xC3");
  EXPECT_EQ(read_buffered_string(bad, BufferOrigin::Cbor).error().message,
            "invalid value: byte array, expected a string");
  BV n = null();
  EXPECT_EQ(read_buffered_string(n, BufferOrigin::Json).error().message, "invalid type: null, expected a string");
  EXPECT_EQ(read_buffered_string(n, BufferOrigin::Cbor).error().message,
            "invalid type: Option value, expected a string");
}

TEST(BufferedValue, DeepTreesTearDownWithoutRecursion) {
  BV root;
  // Each pass wraps the previous root in a one-element array, making a chain 300000 deep. The test
  // passes only if its destruction does not recurse once per level.
  for (int k = 0; k < 300000; ++k) {
    BV::Array a;
    a.push_back(std::move(root));
    root = BV(BV::Storage(std::move(a)));
  }
  // Destruction at scope end must not overflow the stack.
}

}  // namespace
}  // namespace kestavo
