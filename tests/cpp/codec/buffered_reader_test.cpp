/*
 * Checks that converting a buffered CBOR value into a JSON value copes with nesting as deep as the
 * CBOR reader accepts, on a small stack, and that refusals deep inside a value report the first
 * offending value in reading order. Each document is read into a buffered value with read_buffered
 * and then converted with read_buffered_json_value. Two reads of the same bytes are compared with
 * each other, and so are their two conversions.
 */
#include "codec/buffered_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec/cbor_buffered.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/small_stack.hpp"

namespace kestavo {
namespace {

using namespace test;

// The depth of a value made of one-element arrays and one-entry objects.
std::size_t depth_of(const JsonValue& v) {
  // Counts the single-child wrappers peeled off before anything else is reached; for [[1]] the
  // loop steps twice and returns 2 at the integer.
  std::size_t depth = 0;
  const JsonValue* p = &v;
  for (;;) {
    if (p->is_array() && p->as_array().size() == 1) {
      p = &p->as_array().front();
    } else if (p->is_object() && p->as_object().size() == 1) {
      // With size 1, begin() is the one entry, so its value is the next level down.
      p = &p->as_object().begin()->second;
    } else {
      return depth;
    }
    ++depth;
  }
}

// As deep as the CBOR nesting budget allows, converted on a small stack.
TEST(BufferedReader, JsonValueConversionIsIterative) {
  // Both forms repeat 2048 times over the integer leaf 01: 81 is a one-element array, and A1 61 6B
  // is a one-entry map with a one-byte text key. depth_of must therefore reach 2048.
  for (const char* level : {"81", "A1 61 6B"}) {
    std::string hex;
    for (int k = 0; k < 2048; ++k) hex += level;
    hex += " 01";
    const std::string doc = hex_to_bytes(hex);
    // Reading, comparing and converting all walk the 2048 levels inside run_on_small_stack, where
    // a per-level recursion would run out of stack.
    run_on_small_stack([&] {
      CborReader r(doc);
      auto buffered = read_buffered(r);
      ASSERT_TRUE(buffered.ok()) << buffered.error().debug();
      CborReader again(doc);
      auto other = read_buffered(again);
      ASSERT_TRUE(other.ok());
      EXPECT_TRUE(*other == *buffered);
      auto value = read_buffered_json_value(*buffered, BufferOrigin::Cbor);
      ASSERT_TRUE(value.ok()) << value.error().message;
      EXPECT_EQ(depth_of(*value), 2048u);
      auto second = read_buffered_json_value(*other, BufferOrigin::Cbor);
      ASSERT_TRUE(second.ok());
      EXPECT_TRUE(*second == *value);
    });
  }
}

// Refusals deep down are those of the first offending value in reading order.
TEST(BufferedReader, DeepRefusalsKeepTheirOrder) {
  struct Case {
    const char* tail;
    const char* message;
  };
  const Case cases[] = {
      {"A1 41 61 01", "invalid type: byte array, expected a string key"},
      {"A2 61 61 01 41 FF 01", "invalid type: byte array, expected a string"},
      {"A2 61 61 01 01 01", "invalid type: integer `1`, expected a string"},
      {"82 41 00 A1 01 01", "invalid type: byte array, expected any valid JSON value"},
      {"82 A1 01 01 41 00", "invalid type: integer `1`, expected a string key"},
  };
  for (const auto& c : cases) {
    std::string hex;
    // The 1000 one-element arrays put each tail deep inside the value, but the message must still
    // name the earlier offender in the tail. For 82 41 00 A1 01 01, the byte string comes before
    // the map with an integer key, so the byte string is reported.
    for (int k = 0; k < 1000; ++k) hex += "81 ";
    hex += c.tail;
    const std::string doc = hex_to_bytes(hex);
    run_on_small_stack([&] {
      CborReader r(doc);
      auto buffered = read_buffered(r);
      // The buffered read accepts every tail; only the JSON conversion refuses it.
      ASSERT_TRUE(buffered.ok()) << c.tail;
      auto value = read_buffered_json_value(*buffered, BufferOrigin::Cbor);
      ASSERT_FALSE(value.ok()) << c.tail;
      EXPECT_EQ(value.error().message, c.message) << c.tail;
    });
  }
}

}  // namespace
}  // namespace kestavo
