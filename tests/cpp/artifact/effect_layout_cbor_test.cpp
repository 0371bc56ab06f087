/*
 * Checks the CBOR form of EffectLayout as read and written by RecordCborCodec<EffectLayout>.
 * Examples pin the exact bytes written and their read-back. Other tests show that stored values
 * pass through without any cross-field check, that alternative encodings read to the same value,
 * and that malformed input gives the exact semantic error text. Expected documents are built from
 * hex pieces: text_hex gives a key's text-string encoding and layout_hex assembles the three-field
 * map in written order.
 */
#include "artifact/effect_layout_cbor.hpp"

#include "testing/cbor_form_test_util.hpp"

namespace kestavo {
namespace {

using namespace test;

const std::string kEffectLayout = text_hex("effect_layout");
const std::string kOrdered = text_hex("ordered_paths");
const std::string kTotal = text_hex("total_size");
// How Dimension::scalar() is written: a one-entry map from the shape name to an empty array.
const std::string kScalar = "A1 " + text_hex("Scalar") + " 80";

std::string written(const EffectLayout& l) {
  return write_hex([&](CborWriter& w) { RecordCborCodec<EffectLayout>::write(w, l); });
}
std::string layout_hex(const std::string& map, const std::string& ordered, const std::string& total) {
  return "A3 " + kEffectLayout + " " + map + " " + kOrdered + " " + ordered + " " + kTotal + " " + total;
}

TEST(EffectLayoutCbor, Examples) {
  const std::string empty = written(EffectLayout{});
  EXPECT_EQ(empty, layout_hex("A0", "80", "00"));
  // 43 bytes: a 1-byte map head, three keys of 13, 13 and 10 characters each with a one-byte text
  // head (14 + 14 + 11), and three one-byte values.
  EXPECT_EQ(hex_to_bytes(empty).size(), 43u);
  EXPECT_EQ(read_value(empty, RecordCborCodec<EffectLayout>::read), EffectLayout{});

  EffectLayout one;
  one.effect_layout = {{"Root.ctl::force", EffectSlot{0, Dimension::vector(3)}}};
  one.ordered_paths = {"Root.ctl::force"};
  one.total_size = 3;
  const std::string hex = written(one);
  // A slot is a two-item array of offset then shape, and a vector shape maps Vector to its length.
  EXPECT_EQ(hex, layout_hex("A1 " + text_hex("Root.ctl::force") + " 82 00 A1 " + text_hex("Vector") + " 03",
                            "81 " + text_hex("Root.ctl::force"), "03"));
  EXPECT_EQ(read_value(hex, RecordCborCodec<EffectLayout>::read), one);
}

TEST(EffectLayoutCbor, StoredValuesTravelUnchanged) {
  // A path twice in the list, a listed path without an entry, a total size
  // below an offset, a matrix, the largest offset.
  EffectLayout l;
  // The largest uint64 offset in b checks that the 8-byte integer head survives a round trip.
  l.effect_layout = {{"a", EffectSlot{7, Dimension::matrix(2, 3)}}, {"b", EffectSlot{~std::uint64_t{0}, Dimension::scalar()}}};
  l.ordered_paths = {"b", "c", "b"};
  l.total_size = 2;
  const std::string hex = written(l);
  EXPECT_EQ(read_value(hex, RecordCborCodec<EffectLayout>::read), l);
  EXPECT_EQ(written(read_value(hex, RecordCborCodec<EffectLayout>::read)), hex);
}

TEST(EffectLayoutCbor, OtherAcceptedForms) {
  EffectLayout expected;
  expected.effect_layout = {{"p", EffectSlot{1, Dimension::scalar()}}};
  expected.ordered_paths = {"p"};
  expected.total_size = 1;
  // First case: keys out of order, an unknown key x whose value holds an indefinite array, and
  // ordered_paths as a byte-string key. Second case: a tag before an indefinite map, and inside
  // effect_layout the key p twice, the second time as an indefinite text string; the later offset
  // 1 is kept over 5.
  const std::string cases[] = {
      "A4 " + kTotal + " 01 " + text_hex("x") + " A1 00 9F FF 4D " + bytes_to_hex("ordered_paths") + " 81 " +
          text_hex("p") + " " + kEffectLayout + " A1 " + text_hex("p") + " 82 01 " + kScalar,
      "C0 BF " + kEffectLayout + " BF " + text_hex("p") + " 82 05 " + kScalar + " 7F " + text_hex("p") + " FF 82 01 " +
          kScalar + " FF " + kOrdered + " 9F " + text_hex("p") + " FF " + kTotal + " 01 FF",
  };
  for (const std::string& hex : cases) EXPECT_EQ(read_value(hex, RecordCborCodec<EffectLayout>::read), expected) << hex;
  EffectLayout no_paths;
  // An empty byte string stands for an empty ordered_paths list.
  EXPECT_EQ(read_value(layout_hex("A0", "40", "00"), RecordCborCodec<EffectLayout>::read), no_paths);
}

TEST(EffectLayoutCbor, Refusals) {
  // Where a list is expected, a byte string is read as a list of its bytes, so 41 70 is refused on
  // integer 112 (0x70) and not on its type. The negative-integer head 20 is refused for
  // total_size.
  const std::pair<std::string, const char*> cases[] = {
      {"F6", "invalid type: null, expected map"},
      {"83 A0 80 00", "invalid type: sequence, expected map"},
      {"A0", "missing field `effect_layout`"},
      {"A2 " + kEffectLayout + " A0 " + kTotal + " 00", "missing field `ordered_paths`"},
      {"A2 " + kEffectLayout + " A0 " + kOrdered + " 80", "missing field `total_size`"},
      {"A2 " + kTotal + " 00 " + kTotal + " FF", "duplicate field `total_size`"},
      {"A2 " + kEffectLayout + " A0 " + kEffectLayout + " FF", "duplicate field `effect_layout`"},
      {"A1 F6 00", "invalid type: null, expected str or bytes"},
      {layout_hex("80", "80", "00"), "invalid type: sequence, expected map"},
      {layout_hex("A1 41 70 82 00 " + kScalar, "80", "00"), "invalid type: bytes, expected string"},
      {layout_hex("A0", "F6", "00"), "invalid type: null, expected array"},
      {layout_hex("A0", "A0", "00"), "invalid type: map, expected array"},
      {layout_hex("A0", "41 70", "00"), "invalid type: integer `112`, expected a string"},
      {layout_hex("A0", "81 41 70", "00"), "invalid type: bytes, expected string"},
      {layout_hex("A1 " + text_hex("p") + " 81 00", "80", "00"), "invalid length 1, expected a tuple of size 2"},
      {layout_hex("A1 " + text_hex("p") + " 83 00 " + kScalar + " F6", "80", "00"),
       "invalid length 3, expected a tuple of size 2"},
      {layout_hex("A1 " + text_hex("p") + " A0", "80", "00"), "invalid type: map, expected array"},
      {layout_hex("A0", "80", "20"), "unexpected negative integer"},
  };
  for (const auto& [hex, message] : cases) EXPECT_EQ(read_error(hex, RecordCborCodec<EffectLayout>::read), semantic(message)) << hex;
}

}  // namespace
}  // namespace kestavo
