/*
 * Tests the CBOR codec of SlicePlan through RecordCborCodec. It pins the exact bytes written for
 * two plans and checks that they read back to equal plans. It also covers other forms the reader
 * accepts and the exact semantic message for each refused input.
 */
#include "artifact/slice_plan_cbor.hpp"

#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

using namespace test;

const std::string kSlices = text_hex("slices");
const std::string kTotal = text_hex("total_size");
// A scalar dimension is a one-entry map from its variant name to an empty array (80); Vector
// carries its length as the value instead.
const std::string kScalar = "A1 " + text_hex("Scalar") + " 80";

SlicePlan example() {
  SlicePlan p;
  // Entry x covers offsets 0 to 2 as a three-element vector and y sits at offset 3, so total_size
  // 4 is 3 + 1.
  p.slices = {SliceEntry{0, Dimension::vector(3), "x"}, SliceEntry{3, Dimension::scalar(), "y"}};
  p.total_size = 4;
  return p;
}

std::string written(const SlicePlan& p) {
  return write_hex([&](CborWriter& w) { RecordCborCodec<SlicePlan>::write(w, p); });
}

TEST(SlicePlanCbor, ExamplesWrittenExactlyAndReadBack) {
  // Each entry is written as a three-element array (83) of offset, dimension and name, inside a
  // two-pair map (A2) of slices then total_size; the empty plan still writes both keys.
  const std::pair<SlicePlan, const char*> cases[] = {
      {example(),
       "A2 66 73 6C 69 63 65 73 82 83 00 A1 66 56 65 63 74 6F 72 03 61 78 83 03 A1 66 53 63 61 6C 61 72 80 61 79 "
       "6A 74 6F 74 61 6C 5F 73 69 7A 65 04"},
      {SlicePlan{}, "A2 66 73 6C 69 63 65 73 80 6A 74 6F 74 61 6C 5F 73 69 7A 65 00"},
  };
  // The writer must produce these bytes exactly, and the reader must rebuild an equal plan from
  // them.
  for (const auto& [plan, hex] : cases) {
    EXPECT_EQ(written(plan), hex);
    EXPECT_EQ(read_value(hex, RecordCborCodec<SlicePlan>::read), plan);
  }
}

// The codec does not check contents: entries are not sorted, checked for overlap or repeated
// names, or bounded by total_size, so whatever is stored comes back equal.
TEST(SlicePlanCbor, StoredEntriesTravelUnchanged) {
  // Out of order, overlapping, repeated keys, past the total size, the
  // largest integers, a matrix.
  SlicePlan p;
  p.slices = {SliceEntry{9, Dimension::matrix(2, 5), "k"}, SliceEntry{2, Dimension::vector(12), "k"},
              SliceEntry{~std::uint64_t{0}, Dimension::scalar(), "z"}};
  p.total_size = ~std::uint64_t{0};
  const std::string hex = written(p);
  // The all-ones value must use the eight-byte unsigned integer form (1B).
  EXPECT_NE(hex.find("1B FF FF FF FF FF FF FF FF"), std::string::npos);
  EXPECT_EQ(read_value(hex, RecordCborCodec<SlicePlan>::read), p);
}

TEST(SlicePlanCbor, OtherAcceptedForms) {
  const std::string entry_x = "83 00 A1 " + text_hex("Vector") + " 03 " + text_hex("x");
  const std::string entry_y = "83 03 " + kScalar + " " + text_hex("y");
  const std::string cases[] = {
      // keys reordered, an unknown key, byte-string keys
      "A3 " + kTotal + " 04 " + text_hex("note") + " A1 00 82 01 02 " + kSlices + " 82 " + entry_x + " " + entry_y,
      "A2 46 73 6C 69 63 65 73 82 " + entry_x + " " + entry_y + " 4A 74 6F 74 61 6C 5F 73 69 7A 65 04",
      // indefinite map and arrays, tags
      "C0 BF " + kSlices + " 9F " + entry_x + " 9F 03 " + kScalar + " " + text_hex("y") + " FF FF " + kTotal +
          " 04 FF",
  };
  for (const std::string& hex : cases) EXPECT_EQ(read_value(hex, RecordCborCodec<SlicePlan>::read), example()) << hex;
  // An empty byte string (40) where the slices array belongs reads as an empty list.
  EXPECT_EQ(read_value("A2 " + kSlices + " 40 " + kTotal + " 00", RecordCborCodec<SlicePlan>::read), SlicePlan{});
}

TEST(SlicePlanCbor, Refusals) {
  // Byte strings are read as sequences of their byte values: 42 01 02 fails as a tuple at integer
  // 1, and 41 00 counts as a length-1 tuple. A repeated key is refused even when the value after
  // it (FF) is not a value.
  const std::pair<std::string, const char*> cases[] = {
      {"F6", "invalid type: null, expected map"},
      {"82 80 00", "invalid type: sequence, expected map"},
      {"A0", "missing field `slices`"},
      {"A1 " + kSlices + " 80", "missing field `total_size`"},
      {"A2 " + kSlices + " 80 " + kSlices + " FF", "duplicate field `slices`"},
      {"A3 " + kSlices + " 80 " + kTotal + " 00 " + kTotal + " F6", "duplicate field `total_size`"},
      {"A2 " + kSlices + " A0 " + kTotal + " 00", "invalid type: map, expected array"},
      {"A2 " + kSlices + " 81 A0 " + kTotal + " 00", "invalid type: map, expected array"},
      {"A2 " + kSlices + " 81 82 00 " + kScalar + " " + kTotal + " 00", "invalid length 2, expected a tuple of size 3"},
      {"A2 " + kSlices + " 81 80 " + kTotal + " 00", "invalid length 0, expected a tuple of size 3"},
      {"A2 " + kSlices + " 81 81 00 " + kTotal + " 00", "invalid length 1, expected a tuple of size 3"},
      {"A2 " + kSlices + " 81 84 00 " + kScalar + " " + text_hex("a") + " 00 " + kTotal + " 00",
       "invalid length 4, expected a tuple of size 3"},
      {"A2 " + kSlices + " 81 9F 00 " + kScalar + " " + text_hex("a") + " F6 F6 FF " + kTotal + " 00",
       "invalid length 5, expected a tuple of size 3"},
      {"A2 " + kSlices + " 42 01 02 " + kTotal + " 00", "invalid type: integer `1`, expected a tuple of size 3"},
      {"A2 " + kSlices + " 81 41 00 " + kTotal + " 00", "invalid length 1, expected a tuple of size 3"},
      {"A2 " + kSlices + " 81 43 00 01 02 " + kTotal + " 00", "invalid type: integer `1`, expected enum Dimension"},
      {"A2 " + kSlices + " 81 83 20 " + kScalar + " " + text_hex("a") + " " + kTotal + " 00",
       "unexpected negative integer"},
      {"A2 " + kSlices + " 81 83 00 " + text_hex("Scalar") + " " + text_hex("a") + " " + kTotal + " 00",
       "invalid type: string, expected enum"},
      {"A2 " + kSlices + " 81 83 00 A1 " + text_hex("Tensor") + " 80 " + text_hex("a") + " " + kTotal + " 00",
       "unknown variant `Tensor`, expected one of `Scalar`, `Vector`, `Matrix`"},
      {"A2 " + kSlices + " 81 83 00 " + kScalar + " 41 61 " + kTotal + " 00", "invalid type: bytes, expected string"},
      {"A2 " + kSlices + " 80 " + kTotal + " F9 3C 00", "invalid type: floating point `1.0`, expected integer"},
  };
  // Each refusal must be a semantic error with exactly the listed text; the input hex is printed
  // on failure.
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, RecordCborCodec<SlicePlan>::read), semantic(message)) << hex;
}

}  // namespace
}  // namespace kestavo
