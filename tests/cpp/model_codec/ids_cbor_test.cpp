/*
 * Checks the CBOR codec for ids, a map holding the fields idx and version. The writer's exact
 * bytes are pinned, and the general reader accepts many encodings of that map, normalises the
 * version and refuses bad input with set messages. A second, byte-level reader (take_written) is
 * run over shown bytes, all their prefixes and every single-bit change. Last, the in-place and
 * general PortId readers are made to agree on every changed form of written ids.
 */
#include "testing/cbor_form_test_util.hpp"
#include "model_codec/ids_cbor.hpp"
#include "testing/reader_agreement.hpp"

namespace kestavo {
namespace {

using namespace test;

// Wraps PortIdCodec::read as a callable so the shared read_value and read_error helpers can drive
// it.
auto read_port = [](CborReader& r) { return PortIdCodec::read(r); };

// The id's written form taken from b[at] (a reader over what follows): the
// fields, and `at` moved past them; false, `at` as it was, otherwise.
bool take_written_id(std::string_view b, std::size_t& at, StoredId& id) {
  // The reader sees only the bytes from at onward, so its position counts from at and is added to
  // it on success.
  CborReader r(b.substr(at));
  const std::optional<StoredId> got = take_written<RecordCborCodec<StoredId>>(r);
  // On refusal, at and id are left as they were; the over-bytes test checks at for this.
  if (!got) return false;
  id = *got;
  at += r.position();
  return true;
}

TEST(CborIds, WrittenForm) {
  // In each case idx is written before version; only the idx's integer head widens as the value
  // grows from 3 to 300 to the null index.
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
  // Each case is one accepted encoding. The expected ids show version 2 read as 3, version 0 as 1,
  // and any version with the null index read as the null key. An idx up to the top of the u32
  // range and versions beyond 16 bits are kept as read.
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
      {"A2 63 69 64 78 19 01 2C 67 76 65 72 73 69 6F 6E 1A 00 01 00 00", PortId{300, 65537}},
      {"A2 63 69 64 78 1A FF FF FF FE 67 76 65 72 73 69 6F 6E 19 FF FF", PortId{4294967294u, 65535}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_value(c.hex, read_port), c.expected) << c.hex;
}

TEST(CborIds, Refusals) {
  // With both fields absent the idx is reported, so its check comes first. Integers are refused
  // when they are above the u32 range, negative, too large as bignums or of another type, and a
  // field given twice is refused.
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
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 1B 00 00 00 01 00 00 00 00",
       "invalid value: integer `4294967296`, expected u32"},
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 38 00", "unexpected negative integer"},
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E F6", "invalid type: null, expected integer"},
  };
  for (auto [hex, message] : cases) EXPECT_EQ(read_error(hex, read_port), semantic(message)) << hex;
}

// The written form is refused as any other form would be where the reader's
// limits or the input's end stop it.
TEST(CborIds, WrittenFormWithinTheReadersLimits) {
  const std::string written = hex_to_bytes("A2 63 69 64 78 19 01 2C 67 76 65 72 73 69 6F 6E 01");
  {
    // A nesting budget of 0 leaves no level for the map itself, so the read stops at the recursion
    // limit before any field.
    CborReader r(written, 0);
    EXPECT_EQ(read_port(r).error().debug(), CborError::recursion_limit().debug());
  }
  {
    // With the default budget and 6 as the third argument, the read ends on a key refused by type,
    // not at the end of input.
    CborReader r(written, CborReader::kDefaultNestingBudget, 6);
    EXPECT_EQ(read_port(r).error().debug(), semantic("invalid type: string, expected str or bytes"));
  }
  // Each proper prefix, from one byte up to one short of the whole, must fail with end_of_input
  // rather than a semantic error or a partial id.
  for (std::size_t n = 1; n < written.size(); ++n) {
    const std::string cut = written.substr(0, n);
    CborReader r(cut);
    EXPECT_EQ(read_port(r).error().debug(), CborError::end_of_input().debug()) << n;
  }
}

// The form over shown bytes: every head width of either field, the 32-bit
// bound, every prefix and every flipped bit.
TEST(CborIds, WrittenFormOverBytes) {
  struct Case {
    const char* hex;
    bool taken;
    StoredId expected;
  };
  // Unlike the general reader, take_written keeps the version as written (23 with version 0 stays
  // 0) and refuses byte-string keys. A value in a wide head is taken while it fits in 32 bits, and
  // 4294967296 in either field is refused.
  const Case cases[] = {
      {"A2 63 69 64 78 17 67 76 65 72 73 69 6F 6E 00", true, {23, 0}},
      {"A2 63 69 64 78 18 18 67 76 65 72 73 69 6F 6E 18 FF", true, {24, 255}},
      {"A2 63 69 64 78 19 01 2C 67 76 65 72 73 69 6F 6E 19 FF FF", true, {300, 65535}},
      {"A2 63 69 64 78 1A FF FF FF FF 67 76 65 72 73 69 6F 6E 1A 00 01 00 00", true, {0xFFFFFFFFu, 65536}},
      {"A2 63 69 64 78 1B 00 00 00 00 FF FF FF FF 67 76 65 72 73 69 6F 6E 01", true, {0xFFFFFFFFu, 1}},
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 1B 00 00 00 00 00 00 00 07", true, {3, 7}},
      {"A2 63 69 64 78 1B 00 00 00 01 00 00 00 00 67 76 65 72 73 69 6F 6E 01", false, {}},
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 1B 00 00 00 01 00 00 00 00", false, {}},
      {"A2 63 69 64 78 1C 67 76 65 72 73 69 6F 6E 01 00 00 00 00 00 00 00 00", false, {}},
      {"A2 63 69 64 78 20 67 76 65 72 73 69 6F 6E 01 00 00 00 00 00 00 00 00", false, {}},
      {"A2 63 69 64 78 03 67 76 65 72 73 69 6F 6E 38 00 00 00 00 00 00 00 00", false, {}},
      {"A2 43 69 64 78 05 47 76 65 72 73 69 6F 6E 05", false, {}},
  };
  for (const Case& c : cases) {
    // The extra byte before and after the id means the read must start at offset 1 and stop just
    // before the trailing byte, so at ends at b.size() - 1.
    const std::string b = "\x01" + hex_to_bytes(c.hex) + "\xF6";
    std::size_t at = 1;
    // Preset to {9, 9} so that a success must overwrite both fields.
    StoredId id{9, 9};
    ASSERT_EQ(take_written_id(b, at, id), c.taken) << c.hex;
    if (c.taken) {
      EXPECT_EQ(at, b.size() - 1) << c.hex;
      EXPECT_EQ(id.idx, c.expected.idx) << c.hex;
      EXPECT_EQ(id.version, c.expected.version) << c.hex;
    } else {
      EXPECT_EQ(at, 1u) << c.hex;
    }
    // Every cut from n = 1 up to b.size() - 2 drops at least the id's last byte, so each must be
    // refused with from left at 1.
    for (std::size_t n = 1; c.taken && n + 1 < b.size(); ++n) {
      std::size_t from = 1;
      EXPECT_FALSE(take_written_id(std::string_view(b).substr(0, n), from, id)) << c.hex << " " << n;
      EXPECT_EQ(from, 1u);
    }
  }
  // A flipped bit is taken only within an integer's own bytes, as the value
  // it then spells.
  const std::string written = hex_to_bytes("A2 63 69 64 78 19 01 2C 67 76 65 72 73 69 6F 6E 01");
  for (std::size_t i = 0; i < written.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string b = written;
      b[i] = static_cast<char>(b[i] ^ (1 << bit));
      std::size_t at = 0;
      StoredId id;
      // Only flips in bytes 6 and 7, or in the low five bits of byte 16, are expected to yield an
      // id; any other flip must be refused.
      const bool payload = i == 6 || i == 7 || (i == 16 && bit < 5);
      ASSERT_EQ(take_written_id(b, at, id), payload) << i << " " << bit;
      if (!payload) continue;
      EXPECT_EQ(at, written.size());
      // The idx is rebuilt big-endian from bytes 6 and 7, and the version is byte 16 as flipped.
      // For example, flipping bit 0 of byte 7 turns idx 300 into 301.
      EXPECT_EQ(id.idx, (static_cast<std::uint32_t>(static_cast<unsigned char>(b[6])) << 8) |
                            static_cast<unsigned char>(b[7]));
      EXPECT_EQ(id.version, static_cast<unsigned char>(b[16]));
    }
  }
}

// Ids read in place first and the general way: the same outcome on every
// changed form of written ids, the null one and the widest included.
TEST(CborIds, FastFirstAndGeneralReadersAgreeOnEveryForm) {
  // fast is the in-place reader tried first and general is the general one. The helper changes the
  // written form and requires both to give the same outcome.
  const CborRead<PortId> fast = [](CborReader& r) { return PortIdCodec::read(r); };
  const CborRead<PortId> general = [](CborReader& r) { return PortIdCodec::read_general(r); };
  for (const PortId id : {PortId{3, 1}, PortId{300, 65537}, PortId::null(), PortId{4294967294u, 4294967295u}}) {
    const std::string bytes = hex_to_bytes(write_hex([&](CborWriter& w) { write_id(w, id); }));
    expect_readers_agree_on_every_form<PortId>(bytes, fast, general);
  }
}

}  // namespace
}  // namespace kestavo
