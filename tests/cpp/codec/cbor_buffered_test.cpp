/*
 * Tests read_buffered, which reads one CBOR item into a BufferedValue tree. It covers the leaves
 * built, the input order kept in arrays and maps, the debug texts of refused items, and how
 * nesting depth and the memory reserved from declared lengths are bounded. read_ok also checks
 * that a successful read gives back every nesting level it took and consumes the whole document.
 * read_error turns a read into "ok" or the error's debug text.
 */
#include <gtest/gtest.h>

#include "testing/allocation_meter.hpp"
#include "testing/cbor_test_util.hpp"
#include "codec/cbor_buffered.hpp"

namespace kestavo {
namespace {

using test::hex_to_bytes;
using BV = BufferedValue;

BV U(std::uint64_t v) { return BV(BV::Storage(v)); }
BV I(std::int64_t v) { return BV(BV::Storage(v)); }
BV T(const char* s) { return BV(BV::Storage(std::string(s))); }

std::string read_error(const char* hex) {
  const std::string doc = hex_to_bytes(hex);
  CborReader r(doc);
  auto v = read_buffered(r);
  return v.ok() ? "ok" : v.error().debug();
}

BV read_ok(const char* hex) {
  const std::string doc = hex_to_bytes(hex);
  CborReader r(doc);
  auto v = read_buffered(r);
  EXPECT_TRUE(v.ok()) << hex << " " << (v.ok() ? "" : v.error().debug());
  // If a read succeeds with less than the default budget left, a container level was entered and
  // never given back.
  EXPECT_EQ(r.budget_left(), CborReader::kDefaultNestingBudget);
  EXPECT_EQ(r.remaining(), 0u) << hex;
  // On failure an empty BV is returned, so the caller's comparison still runs and reports the
  // mismatch.
  return v.ok() ? std::move(*v) : BV();
}

TEST(CborBuffered, Leaves) {
  // Both extremes survive: 2^64-1 as unsigned, and 3B 7F FF.. as -1 - (2^63-1), which is the
  // INT64_MIN signed value.
  EXPECT_EQ(read_ok("1B FF FF FF FF FF FF FF FF"), U(~std::uint64_t{0}));
  EXPECT_EQ(read_ok("3B 7F FF FF FF FF FF FF FF"), I(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(read_ok("20"), I(-1));
  // Half and single precision are widened into the double storage; F9 3E 00 is 1.5.
  EXPECT_EQ(read_ok("F9 3E 00"), BV(BV::Storage(1.5)));
  EXPECT_EQ(read_ok("FA 47 C3 50 00"), BV(BV::Storage(100000.0)));
  EXPECT_EQ(read_ok("F4"), BV(BV::Storage(false)));
  // Null (F6) and undefined (F7) both read as the default BV.
  EXPECT_EQ(read_ok("F6"), BV());
  EXPECT_EQ(read_ok("F7"), BV());
  // Indefinite-length texts and byte strings are joined into one value.
  EXPECT_EQ(read_ok("7F 61 61 61 62 FF"), T("ab"));
  EXPECT_EQ(read_ok("5F 41 00 FF"), BV(BV::Storage(BV::Bytes{std::string(1, '\0')})));
}

TEST(CborBuffered, ContainersKeepInputOrder) {
  BV::Map m;
  m.emplace_back(T("b"), U(1));
  m.emplace_back(U(0), BV(BV::Storage(BV::Array{T("x"), BV()})));
  m.emplace_back(T("b"), U(2));
  // The map is kept as a sequence of pairs. The key "b" appears twice and the integer key 0 keeps
  // its place between them, and the definite (A3) and indefinite (BF .. FF) forms build the same
  // value.
  EXPECT_EQ(read_ok("A3 61 62 01 00 82 61 78 F6 61 62 02"), BV(BV::Storage(m)));
  EXPECT_EQ(read_ok("BF 61 62 01 00 9F 61 78 F6 FF 61 62 02 FF"), BV(BV::Storage(m)));
  EXPECT_EQ(read_ok("80"), BV(BV::Storage(BV::Array{})));
  EXPECT_EQ(read_ok("A0"), BV(BV::Storage(BV::Map{})));
}

TEST(CborBuffered, Refusals) {
  // Refused items include negative integers below INT64_MIN, any bignum tag (C2/C3) even when
  // small, other tags, unknown simple values, a stray break, invalid UTF-8 and truncated input.
  // Syntax offsets point at the offending head or chunk: 82 01 F8 16 fails at byte 2, and the
  // chunk 61 80 at byte 3.
  const std::pair<const char*, const char*> cases[] = {
      {"3B 80 00 00 00 00 00 00 00",
       "Semantic(None, \"invalid type: integer `-9223372036854775809` as i128, expected any value\")"},
      {"3B FF FF FF FF FF FF FF FF",
       "Semantic(None, \"invalid type: integer `-18446744073709551616` as i128, expected any value\")"},
      {"C2 41 05", "Semantic(None, \"invalid type: integer `5` as u128, expected any value\")"},
      {"C3 41 05", "Semantic(None, \"invalid type: integer `-6` as i128, expected any value\")"},
      {"C3 50 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "Semantic(None, \"integer too large\")"},
      {"C3 50 7F FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
       "Semantic(None, \"invalid type: integer `-170141183460469231731687303715884105728` as i128, expected any "
       "value\")"},
      {"C1 00", "Semantic(None, \"untagged and internally tagged enums do not support enum input\")"},
      {"82 01 C0 60", "Semantic(None, \"untagged and internally tagged enums do not support enum input\")"},
      {"F0", "Semantic(None, \"invalid type: simple, expected known simple value\")"},
      {"A1 01 F8 20", "Semantic(None, \"invalid type: simple, expected known simple value\")"},
      {"F8 14", "Syntax(0)"},
      {"82 01 F8 16", "Syntax(2)"},
      {"A1 01 F8 17", "Syntax(2)"},
      {"FF", "Semantic(None, \"invalid type: break, expected non-break\")"},
      {"BF 01 FF", "Semantic(None, \"invalid type: break, expected non-break\")"},
      {"62 C3 28", "Syntax(0)"},
      {"82 01 7F 61 80 FF", "Syntax(3)"},
      {"83 01 02", "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
  };
  for (auto [hex, text] : cases) EXPECT_EQ(read_error(hex), text) << hex;
}

TEST(CborBuffered, DeepNestingEndsInTheLimitWithoutRecursion) {
  // A million opening bytes of a definite one-element array, an indefinite array or a one-entry
  // map must end in RecursionLimitExceeded rather than exhausting stack or memory.
  for (char open : {static_cast<char>(0x81), static_cast<char>(0x9F), static_cast<char>(0xA1)}) {
    const std::string doc(1000000, open);
    CborReader r(doc);
    auto v = read_buffered(r);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().debug(), "RecursionLimitExceeded");
  }
  // Within the budget a deep value is built (and destroyed) fine.
  std::string doc(2000, static_cast<char>(0x81));
  // 2000 arrays over one integer stay inside the budget, so this chain must be both built and
  // destroyed.
  doc.push_back(0x01);
  CborReader r(doc);
  EXPECT_TRUE(read_buffered(r).ok());
}

TEST(CborBuffered, ForgedLengthsAllocateNothing) {
  const char* forged[] = {
      "9A FF FF FF FF",                       // array of 2^32 - 1
      "9B FF FF FF FF FF FF FF FF 01",        // array of 2^64 - 1
      "BA FF FF FF FF 01 02",                 // map of 2^32 - 1
      "BB FF FF FF FF FF FF FF FF",           // map of 2^64 - 1
      "5A FF FF FF FF 00",                    // byte string of 2^32 - 1
      "7B FF FF FF FF FF FF FF FF 61",        // text of 2^64 - 1
      "81 9B FF FF FF FF FF FF FF FF 81 80",  // nested
  };
  // Each document declares a huge count or length but carries only a few bytes, so the read fails
  // at end of input; the largest single allocation made meanwhile must stay under 1 KiB.
  for (const char* hex : forged) {
    const std::string doc = hex_to_bytes(hex);
    // Forged lengths reserve nothing in proportion to what they declare.
    test::AllocationMeter meter;
    {
      CborReader r(doc);
      auto v = read_buffered(r);
      EXPECT_FALSE(v.ok()) << hex;
    }
    EXPECT_LT(meter.largest(), 1024u) << hex;
  }
}

// Declared counts of every level draw on one budget per read, so deep
// nesting cannot multiply what one level may reserve.
TEST(CborBuffered, ReservationsOfAllLevelsShareOneBudget) {
  // 2000 nested arrays each claim 2^32-1 items, but no element follows, so the input is 10000
  // bytes of heads.
  std::string claims;  // 2000 levels, each declaring 2^32 - 1 items
  for (int k = 0; k < 2000; ++k) claims += hex_to_bytes("9A FF FF FF FF");
  std::string tail;  // 2047 levels over a 1 MiB tail (one byte string)
  for (int k = 0; k < 2047; ++k) tail += hex_to_bytes("9A FF FF FF FF");
  // The 5A 00 10 00 00 head declares a 1 MiB byte string that really follows, so plenty of input
  // is read. The outer arrays are still left unfinished and the read fails.
  tail += hex_to_bytes("5A 00 10 00 00") + std::string(std::size_t{1} << 20, '\0');
  for (const std::string* doc : {&claims, &tail}) {
    test::AllocationMeter meter;
    std::uint64_t reserved = 0;
    {
      CborReader r(*doc);
      auto v = read_buffered(r);
      EXPECT_FALSE(v.ok());
      reserved = r.reserved_bytes();
    }
    const std::size_t levels = doc == &claims ? 2000 : 2047;
    // The bound is the fixed cap plus kReserveBytesPerInputByte for each 5-byte array head, so
    // nothing in it grows with the 1 MiB string.
    EXPECT_LE(reserved, CborReader::kReserveCapBytes + CborReader::kReserveBytesPerInputByte * levels * 5);
    // Everything allocated, the stack of open levels and the string included.
    EXPECT_LT(meter.total(), std::size_t{4} << 20) << doc->size();
  }
}

TEST(CborBuffered, HonestCountsAreReservedInFull) {
  // Arrays of three items, enough that the outer count alone asks for more
  // than the reader reserves ahead of any input: once the input has been
  // read, every array gets all its items at once.
  constexpr std::uint32_t kArrays = CborReader::kReserveCapBytes / sizeof(BufferedValue) + 1;
  std::string doc = hex_to_bytes("9A");
  // Appends kArrays as the big-endian four-byte count of the 9A head.
  for (const int shift : {24, 16, 8, 0}) doc += static_cast<char>((kArrays >> shift) & 0xFF);
  const std::string item = hex_to_bytes("83 01 02 03");
  for (std::uint32_t k = 0; k < kArrays; ++k) doc += item;
  CborReader r(doc);
  auto v = read_buffered(r);
  ASSERT_TRUE(v.ok());
  const auto& items = v->as<BufferedValue::Array>();
  ASSERT_EQ(items.size(), kArrays);
  // A capacity of exactly 3 shows that the last inner array was reserved by its declared count,
  // with enough input already read to back it, rather than grown piece by piece.
  EXPECT_EQ(items.back().as<BufferedValue::Array>().capacity(), 3u);
  EXPECT_EQ(items.back(), BufferedValue(BufferedValue::Storage(BufferedValue::Array{
                              BufferedValue(BufferedValue::Storage(std::uint64_t{1})),
                              BufferedValue(BufferedValue::Storage(std::uint64_t{2})),
                              BufferedValue(BufferedValue::Storage(std::uint64_t{3}))})));
}

}  // namespace
}  // namespace kestavo
