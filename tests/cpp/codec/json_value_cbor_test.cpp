/*
 * Tests converting JsonValue to and from CBOR. It covers the exact bytes written for each kind,
 * the wider set of forms the reader folds into JSON kinds, the error for each refused form, and
 * limits on how much the reader reserves and holds. Hex texts pass through write_hex, read_value
 * and read_error from the shared test utilities; read_json adapts read_json_value to their
 * callback shape. The cases show doubles taking three, five or nine bytes according to the value.
 */
#include <cmath>
#include <limits>

#include "testing/allocation_meter.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "codec/json_value_cbor.hpp"
#include "testing/small_stack.hpp"

namespace kestavo {
namespace {

using namespace test;

// A stateless lambda, so one object serves every read_value and read_error call as the reading
// callback.
auto read_json = [](CborReader& r) { return read_json_value(r); };

std::string write_json(const JsonValue& v) {
  return write_hex([&](CborWriter& w) { write_json_value(w, v); });
}

// Each case must write exactly its hex and read back to an equal value, so the written form also
// reads.
TEST(CborJsonValue, WrittenForm) {
  JsonValue::Object obj;
  obj["b"] = JsonValue(1);
  obj["a"] = JsonValue(2);
  const std::pair<JsonValue, const char*> cases[] = {
      {JsonValue(), "F6"},
      {JsonValue(true), "F5"},
      {JsonValue(false), "F4"},
      {JsonValue(2), "02"},
      {JsonValue(2.0), "F9 40 00"},
      {JsonValue(1.0), "F9 3C 00"},
      {JsonValue(-0.0), "F9 80 00"},
      {JsonValue(0.5), "F9 38 00"},
      {JsonValue(100000.0), "FA 47 C3 50 00"},
      {JsonValue(0.1), "FB 3F B9 99 99 99 99 99 9A"},
      {JsonValue(~std::uint64_t{0}), "1B FF FF FF FF FF FF FF FF"},
      {JsonValue(std::numeric_limits<std::int64_t>::min()), "3B 7F FF FF FF FF FF FF FF"},
      {JsonValue(-1), "20"},
      {JsonValue("a"), "61 61"},
      {JsonValue(obj), "A2 61 61 02 61 62 01"},
      {JsonValue(JsonValue::Array{JsonValue(1), JsonValue(JsonValue::Array{}), JsonValue()}), "83 01 80 F6"},
  };
  for (const auto& [v, hex] : cases) {
    EXPECT_EQ(write_json(v), hex);
    EXPECT_EQ(read_value(hex, read_json), v) << hex;
  }
}

TEST(CborJsonValue, ReadingAcceptsOtherForms) {
  JsonValue::Object last;
  last["k"] = JsonValue(2);
  const std::pair<const char*, JsonValue> cases[] = {
      {"F9 7E 00", JsonValue()},                   // NaN
      {"F9 7C 00", JsonValue()},                   // infinity
      {"F9 FC 00", JsonValue()},
      {"F7", JsonValue()},                         // undefined
      {"C2 42 01 00", JsonValue(256)},             // bignums that fit
      {"C3 42 01 00", JsonValue(-257)},
      {"C2 48 FF FF FF FF FF FF FF FF", JsonValue(~std::uint64_t{0})},
      {"C3 48 7F FF FF FF FF FF FF FF", JsonValue(std::numeric_limits<std::int64_t>::min())},
      {"18 02", JsonValue(2)},
      {"7F 61 61 61 62 FF", JsonValue("ab")},
      {"A2 61 6B 01 61 6B 02", JsonValue(last)},   // a repeated key keeps its last value
      {"BF C0 61 6B 02 FF", JsonValue(last)},      // tag before a key, indefinite map
      {"BF 7F 61 6B FF 02 FF", JsonValue(last)},   // chunked key
      {"9F 01 FF", JsonValue(JsonValue::Array{JsonValue(1)})},
  };
  // Forms with no JSON counterpart of their own collapse to null, bignums that fit become
  // integers, and indefinite or chunked items read like definite ones.
  for (const auto& [hex, v] : cases) EXPECT_EQ(read_value(hex, read_json), v) << hex;

  // Keys of 5000 bytes read like any other.
  JsonValue::Object big;
  // A 5000-byte key and value guard the long-text path of the key reader.
  big[std::string(5000, 'k')] = JsonValue(std::string(5000, 'v'));
  const std::string hex = write_json(JsonValue(big));
  EXPECT_EQ(read_value(hex, read_json), JsonValue(big));
}

TEST(CborJsonValue, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"3B 80 00 00 00 00 00 00 00", "JSON number out of range"},
      {"C2 49 01 00 00 00 00 00 00 00 00", "JSON number out of range"},
      {"C3 48 80 00 00 00 00 00 00 00", "JSON number out of range"},
      {"C3 50 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "integer too large"},
      {"41 00", "invalid type: byte array, expected any valid JSON value"},
      {"C0 61 61", "invalid type: enum, expected any valid JSON value"},
      {"C2 05", "invalid type: enum, expected any valid JSON value"},
      {"F0", "invalid type: simple, expected known simple value"},
      {"FF", "invalid type: break, expected non-break"},
      {"A1 01 F5", "invalid type: integer `1`, expected string"},
      {"A1 41 61 F5", "invalid type: bytes, expected string"},
      {"82 01 41 00", "invalid type: byte array, expected any valid JSON value"},
      {"BF 61 61 FF", "invalid type: break, expected non-break"},
  };
  // semantic() builds the message text that read_error returns for a refusal by meaning, as
  // opposed to one by syntax.
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, read_json), semantic(message)) << hex;
  // The number in each "Syntax(n)" text matches the byte offset of the offending item in its case:
  // 0, 0, 2 and 3.
  EXPECT_EQ(read_error("62 FF FF", read_json), "Syntax(0)");
  // Simple values below 32 in the two-byte form are not well formed.
  EXPECT_EQ(read_error("F8 14", read_json), "Syntax(0)");
  EXPECT_EQ(read_error("82 F5 F8 16", read_json), "Syntax(2)");
  EXPECT_EQ(read_error("A1 61 61 F8 17", read_json), "Syntax(3)");
}

TEST(CborJsonValue, ReservationsOfAllLevelsShareOneBudget) {
  std::string doc;
  // 2000 nested array headers, each declaring a huge length, make 10000 bytes in all; reading must
  // fail without reserving room for every declared length.
  for (int k = 0; k < 2000; ++k) doc += hex_to_bytes("9A FF FF FF FF");
  CborReader r(doc);
  EXPECT_FALSE(read_json_value(r).ok());
  // The total reserved across all levels stays under the fixed cap plus a per-input-byte
  // allowance, so nesting cannot multiply the budget.
  EXPECT_LE(r.reserved_bytes(), CborReader::kReserveCapBytes + CborReader::kReserveBytesPerInputByte * doc.size());
}

// An array of items of one byte each is held in 16 bytes an item, each
// container in one block: that much is kept, and at most twice that is
// held while reading (the items waiting on the builder's stack beside the
// block they move into). Short texts are held in place.
TEST(CborJsonValue, LargeArraysHoldSixteenBytesAnItem) {
  constexpr std::uint32_t kItems = 100000;
  // 16 KiB of slack covers allocations that do not scale with the item count.
  constexpr std::int64_t kSlack = 16 << 10;
  static_assert(sizeof(JsonValue) == 16);
  const std::pair<const char*, const char*> items[] = {
      {"0", "00"}, {"{}", "A0"}, {"[]", "80"}, {"false", "F4"}, {"-1", "20"}, {"\"ab\"", "62 61 62"},
  };
  for (const auto& [name, hex] : items) {
    std::string doc = hex_to_bytes("9A 00 01 86 A0");
    const std::string item = hex_to_bytes(hex);
    for (std::uint32_t i = 0; i < kItems; ++i) doc += item;
    // The meter is created before the reader, so held and peak count only this read. held is taken
    // inside the block, while the value is still alive.
    test::AllocationMeter meter;
    std::int64_t held = 0;
    {
      CborReader r(doc);
      auto v = read_json_value(r);
      ASSERT_TRUE(v.ok()) << name;
      ASSERT_EQ(v->as_array().size(), kItems) << name;
      EXPECT_EQ(v->as_array().back(), read_value(hex, read_json)) << name;
      held = meter.held();
    }
    // 100000 items at 16 bytes each is 1.6 MB kept, plus slack.
    EXPECT_LE(held, std::int64_t{kItems} * 16 + kSlack) << name;
    // Peak may reach twice that, since the items wait on the builder's stack beside the block they
    // move into.
    EXPECT_LE(meter.peak(), std::int64_t{kItems} * 32 + kSlack) << name;
  }
}

TEST(CborJsonValue, DeepValuesWithoutRecursion) {
  // Writing nested arrays deeper than a recursive writer could go, then
  // reading them, ends in the nesting limit rather than a stack overflow.
  test::run_on_iterative_stack([] {
    JsonValue v(JsonValue::Array{});
    for (std::size_t i = 0; i < test::kPastRecursionDepth; ++i) {
      JsonValue::Array outer;
      outer.push_back(std::move(v));
      v = JsonValue(std::move(outer));
    }
    std::string out;
    CborWriter w(out);
    write_json_value(w, v);
    // The chain holds kPastRecursionDepth wrapping arrays plus the inner empty one, each written
    // as one byte.
    ASSERT_EQ(out.size(), test::kPastRecursionDepth + 1);
    CborReader r(out);
    auto back = read_json_value(r);
    ASSERT_FALSE(back.ok());
    // Reading stops with the recursion-limit error before any stack trouble, as the enclosing
    // stack requires.
    EXPECT_EQ(back.error().debug(), "RecursionLimitExceeded");
  });
}

}  // namespace
}  // namespace kestavo
