#include "testing/cbor_form_test_util.hpp"
#include "model_codec/ids_cbor.hpp"

namespace kestavo {
namespace {

using namespace test;

auto read_port = [](CborReader& r) { return read_id<PortIdTag>(r); };

TEST(CborIds, WrittenForm) {
  EXPECT_EQ(write_hex([](CborWriter& w) { write_id(w, PortId{3, 1}); }),
            "A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 01");
  EXPECT_EQ(write_hex([](CborWriter& w) { write_id(w, BlockId{300, 1}); }),
            "A2 63 69 64 78 19 01 2C 67 76 65 72 73 69 6F 6E 01");
  EXPECT_EQ(write_hex([](CborWriter& w) { write_id(w, PortId::null()); }),
            "A2 63 69 64 78 1A FF FF FF FF 67 76 65 72 73 69 6F 6E 01");
  // The writer writes what it holds; only reading normalises.
  EXPECT_EQ(write_hex([](CborWriter& w) { write_id(w, PortId{4, 2}); }),
            "A2 63 69 64 78 04 67 76 65 72 73 69 6F 6E 02");
}

TEST(CborIds, ReadingNormalisesTheVersion) {
  struct Case {
    const char* hex;
    PortId expected;
  };
  const Case cases[] = {
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 01", PortId{3, 1}},
      {"A2 63 69 64 78 04 67 76 65 72 73 69 6F 6E 02", PortId{4, 3}},
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 00", PortId{3, 1}},
      {"A2 67 76 65 72 73 69 6F 6E 07 63 69 64 78 04", PortId{4, 7}},                // version first
      {"A2 63 69 64 78 1A FF FF FF FF 67 76 65 72 73 69 6F 6E 08", PortId::null()},  // null index
      {"A2 43 69 64 78 05 47 76 65 72 73 69 6F 6E 05", PortId{5, 5}},                // byte-string keys
      {"BF 63 69 64 78 05 67 76 65 72 73 69 6F 6E 05 FF", PortId{5, 5}},             // indefinite map
      {"C0 A2 63 69 64 78 05 67 76 65 72 73 69 6F 6E 05", PortId{5, 5}},             // tagged map
      {"A3 63 69 64 78 05 61 78 A1 61 61 82 01 02 67 76 65 72 73 69 6F 6E 05", PortId{5, 5}},  // extra entry
      {"A2 63 69 64 78 18 05 67 76 65 72 73 69 6F 6E C2 41 05", PortId{5, 5}},       // wide heads, bignum
  };
  for (const Case& c : cases) EXPECT_EQ(read_value(c.hex, read_port), c.expected) << c.hex;
}

TEST(CborIds, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"A1 67 76 65 72 73 69 6F 6E 01", "missing field `idx`"},
      {"A0", "missing field `idx`"},
      {"A1 63 69 64 78 03", "missing field `version`"},
      {"A2 63 69 64 78 1B 00 00 00 01 00 00 00 00 67 76 65 72 73 69 6F 6E 01",
       "invalid value: integer `4294967296`, expected u32"},
      {"A2 63 69 64 78 20 67 76 65 72 73 69 6F 6E 01", "unexpected negative integer"},
      {"A2 63 69 64 78 C2 49 01 00 00 00 00 00 00 00 00 67 76 65 72 73 69 6F 6E 01", "integer too large"},
      {"A2 63 69 64 78 61 33 67 76 65 72 73 69 6F 6E 01", "invalid type: string, expected integer"},
      {"A2 63 69 64 78 03 63 69 64 78 03", "duplicate field `idx`"},
      {"A3 63 69 64 78 03 67 76 65 72 73 69 6F 6E 01 47 76 65 72 73 69 6F 6E 01", "duplicate field `version`"},
      {"F6", "invalid type: null, expected map"},
      {"82 03 01", "invalid type: sequence, expected map"},
      {"A1 00 00", "invalid type: integer `0`, expected str or bytes"},
  };
  for (auto [hex, message] : cases) EXPECT_EQ(read_error(hex, read_port), semantic(message)) << hex;
}

}  // namespace
}  // namespace kestavo
