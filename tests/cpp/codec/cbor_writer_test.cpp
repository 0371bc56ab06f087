/*
 * Checks the CBOR writer's output bytes against hex literals, covering the shortest integer heads,
 * strings, containers and the narrowest exact float width. It also checks that a writer buffering
 * into a sink hands over the same bytes as one writing straight into a string at every buffer
 * size, and that record and flat forms match items written one by one. Each test compares the
 * writer's max_depth with the max_nesting rescan of its output. Last, it checks that the half and
 * single float helpers widen exactly and refuse to narrow anything that would round.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing/cbor_test_util.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/half_float.hpp"

namespace kestavo {
namespace {

using test::bytes_to_hex;
using test::max_nesting;

// Runs f on a writer over a fresh string and returns the spaced hex, so each case reads as a byte
// literal.
template <class F>
std::string written(F&& f) {
  std::string out;
  CborWriter w(out);
  f(w);
  return bytes_to_hex(out);
}

// Arguments 0 to 23 fit in the initial byte; larger ones take 1, 2, 4 or 8 more bytes. For
// example, 256 is too big for one byte, so it becomes 0x19 followed by 01 00.
TEST(CborWriter, UnsignedHeadsAreShortest) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00"},
      {23, "17"},
      {24, "18 18"},
      {255, "18 FF"},
      {256, "19 01 00"},
      {65535, "19 FF FF"},
      {65536, "1A 00 01 00 00"},
      {4294967295u, "1A FF FF FF FF"},
      {4294967296u, "1B 00 00 00 01 00 00 00 00"},
      {~std::uint64_t{0}, "1B FF FF FF FF FF FF FF FF"},
  };
  // The init-capture copies the structured binding into the lambda, which a plain capture of a
  // binding does not allow before C++20.
  for (auto [v, hex] : cases) EXPECT_EQ(written([v = v](CborWriter& w) { w.uint(v); }), hex) << v;
}

// A negative n is written as major type 1 with argument -1-n. So -25 gives argument 24 (38 18),
// and int64 min gives 2^63-1 (3B 7F FF...).
TEST(CborWriter, SignedIntegers) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00"},        {5, "05"},          {-1, "20"},
      {-24, "37"},      {-25, "38 18"},     {-256, "38 FF"},
      {-257, "39 01 00"},
      {std::numeric_limits<std::int64_t>::min(), "3B 7F FF FF FF FF FF FF FF"},
      {std::numeric_limits<std::int64_t>::max(), "1B 7F FF FF FF FF FF FF FF"},
  };
  for (auto [v, hex] : cases) EXPECT_EQ(written([v = v](CborWriter& w) { w.int64(v); }), hex) << v;
}

TEST(CborWriter, StringsAndContainers) {
  EXPECT_EQ(written([](CborWriter& w) { w.text(""); }), "60");
  EXPECT_EQ(written([](CborWriter& w) { w.text("input"); }), "65 69 6E 70 75 74");
  EXPECT_EQ(written([](CborWriter& w) { w.array(0); }), "80");
  EXPECT_EQ(written([](CborWriter& w) { w.map(0); }), "A0");
  // A count of 17 still fits in the head byte (0xA0 + 17 = 0xB1), while array(24) needs a
  // following byte.
  EXPECT_EQ(written([](CborWriter& w) { w.map(17); }), "B1");
  EXPECT_EQ(written([](CborWriter& w) { w.array(24); }), "98 18");
  EXPECT_EQ(written([](CborWriter& w) { w.bytes("\x01"); }), "41 01");
  EXPECT_EQ(written([](CborWriter& w) {
              w.null();
              w.boolean(false);
              w.boolean(true);
            }),
            "F6 F4 F5");
  // A 300-byte text takes a two-byte length.
  std::string long_text(300, 'x');
  // 300 is 0x012C, so the head is 0x79; the first three bytes print as eight hex characters.
  EXPECT_EQ(written([&](CborWriter& w) { w.text(long_text); }).substr(0, 8), "79 01 2C");
}

// Records the pieces a buffered writer hands over.
class PieceSink final : public CborSink {
 public:
  // Records each hand-over both as its own piece and appended to the whole, so the test can check
  // the piece sizes and the joined bytes.
  void consume(std::string_view bytes) override {
    pieces.emplace_back(bytes);
    all.append(bytes);
  }
  std::vector<std::string> pieces;
  std::string all;
};

// A document of every kind of item, strings shorter and longer than the
// small buffers below, tags, empty and nested containers.
void mixed_document(CborWriter& w) {
  // Nesting reaches three levels here (map, array, empty map), which the buffered test expects
  // from max_depth.
  w.map(3);
  w.text("a");
  w.array(4);
  w.uint(0x1234567890ull);
  w.int64(-300);
  w.float64(0.1);
  w.map(0);
  w.text(std::string(40, 'k'));
  w.head(CborMajor::Tag, 2);
  w.bytes(std::string(17, '\x07'));
  w.text("");
  w.array(2);
  w.array(0);
  w.optional(std::optional<int>{}, [](CborWriter& v, int) { v.uint(1); });
}

TEST(CborWriter, BufferedBytesEqualTheStringsWhateverTheBufferSize) {
  std::string direct;
  {
    CborWriter w(direct);
    mixed_document(w);
  }
  // Sizes run from smaller than one head, through sizes between the 17- and 40-byte strings, to
  // larger than the whole document.
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{16}, std::size_t{64},
                           std::size_t{4096}}) {
    PieceSink sink;
    std::vector<char> buffer(size);
    CborWriter w(sink, buffer);
    mixed_document(w);
    w.flush();
    w.flush();  // nothing more to hand over
    EXPECT_EQ(bytes_to_hex(sink.all), bytes_to_hex(direct)) << size;
    // Full buffers, or one string longer than the buffer.
    for (std::size_t i = 0; i + 1 < sink.pieces.size(); ++i) {
      // Only the last piece is left out, because the final flush may hand over a partly filled
      // buffer.
      EXPECT_TRUE(sink.pieces[i].size() == size || sink.pieces[i].size() > size) << size << " piece " << i;
    }
    EXPECT_EQ(w.max_depth(), 3u) << size;
  }
}

// Records with uncounted keys and maps written flat give the bytes and the
// depth of the same items written one by one, at every buffer size around
// the lengths of their pieces.
TEST(CborWriter, RecordAndFlatFormsMatchTheItemByItemForm) {
  // The deepest path is array, map, array(1), array(0), which is four levels.
  const auto by_items = [](CborWriter& w) {
    w.array(2);
    w.map(3);
    w.text("kind");
    w.text("V");
    w.text("id");
    w.map(2);
    w.text("idx");
    w.uint(300);
    w.text("version");
    w.uint(0x1234567890ull);
    w.text("last");
    w.array(1);
    w.array(0);
    w.map(0);
  };
  // record_key and put_counted_bytes take already encoded bytes. For example, "\x62id" is the text
  // head 0x62 (major 3, length 2) followed by the two characters.
  const auto by_forms = [](CborWriter& w) {
    w.array(2);
    w.begin_record(3);
    w.record_key_text("kind");
    w.text("V");
    w.record_key("\x62id");
    w.begin_flat(CborMajor::Map, 2);
    w.put_counted_bytes("\x63idx");
    w.put_counted_uint(300);
    w.put_counted_bytes("\x67version");
    w.put_counted_uint(0x1234567890ull);
    w.record_key("\x64last");
    w.array(1);
    w.array(0);
    // begin_record(0) has to give the same single byte A0 as map(0) in the item form.
    w.begin_record(0);
  };
  std::string direct;
  CborWriter items(direct);
  by_items(items);
  // ASSERT stops here, so a wrong rescan does not make the later depth checks misleading.
  ASSERT_EQ(max_nesting(direct), 4u);
  EXPECT_EQ(items.max_depth(), 4u);
  std::string forms;
  CborWriter forms_writer(forms);
  by_forms(forms_writer);
  EXPECT_EQ(bytes_to_hex(forms), bytes_to_hex(direct));
  EXPECT_EQ(forms_writer.max_depth(), 4u);
  // Sizes 1 to 12 cover every piece length here, up to the 9-byte head of 0x1234567890, which
  // exceeds 2^32 and so takes 0x1B plus 8 bytes.
  for (std::size_t size = 1; size <= 12; ++size) {
    PieceSink sink;
    std::vector<char> buffer(size);
    CborWriter w(sink, buffer);
    by_forms(w);
    w.flush();
    EXPECT_EQ(bytes_to_hex(sink.all), bytes_to_hex(direct)) << size;
    EXPECT_EQ(w.max_depth(), 4u) << size;
  }
}

TEST(CborWriter, CountsTheDeepestNestingAsTheRescanDoes) {
  const std::pair<const char*, std::function<void(CborWriter&)>> cases[] = {
      {"scalar", [](CborWriter& w) { w.uint(5); }},
      {"empty array", [](CborWriter& w) { w.array(0); }},
      {"empty map in a map", [](CborWriter& w) {
         w.map(1);
         w.text("k");
         w.map(0);
       }},
      {"last item of the parent open", [](CborWriter& w) {
         w.array(1);
         w.array(1);
         w.array(1);
         w.null();
       }},
      {"siblings", [](CborWriter& w) {
         w.array(3);
         w.array(1);
         w.uint(1);
         w.array(1);
         w.array(1);
         w.boolean(true);
         w.text("x");
       }},
      {"tags are no level", [](CborWriter& w) {
         w.head(CborMajor::Tag, 1);
         w.array(1);
         w.head(CborMajor::Tag, 2);
         w.map(1);
         w.float64(1.5);
         w.bytes("b");
       }},
      {"items after the document", [](CborWriter& w) {
         w.array(1);
         w.uint(1);
         w.array(2);
         w.array(0);
         w.uint(2);
       }},
  };
  // Siblings reach 3 through array, array, array. Tags add no level, so the tag case stops at 2.
  // Items after the first top-level item still count, giving 2 for array(2) holding array(0).
  const std::uint64_t expected[] = {0, 1, 2, 3, 3, 2, 2};
  std::size_t i = 0;
  for (const auto& [name, write] : cases) {
    std::string doc;
    CborWriter w(doc);
    write(w);
    EXPECT_EQ(w.max_depth(), max_nesting(doc)) << name;
    EXPECT_EQ(w.max_depth(), expected[i++]) << name;
  }
}

// The writer picks half if the value survives exactly, else single, else double. For example,
// 2^-25 is half the smallest half subnormal, so it goes to single. 2^128 is above the single
// range, so it goes to double.
TEST(CborWriter, FloatsTakeTheShortestExactWidth) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {0.0, "F9 00 00"},
      {-0.0, "F9 80 00"},
      {1.0, "F9 3C 00"},
      {0.5, "F9 38 00"},
      {1.5, "F9 3E 00"},
      {2.5, "F9 41 00"},
      {2.0, "F9 40 00"},
      {65504.0, "F9 7B FF"},           // largest half
      {std::ldexp(1.0, -24), "F9 00 01"},  // smallest half subnormal
      {std::ldexp(1023.0, -24), "F9 03 FF"},  // largest half subnormal
      {std::ldexp(1.0, -14), "F9 04 00"},     // smallest half normal
      {-std::ldexp(3.0, -24), "F9 80 03"},
      {std::ldexp(1.0, -25), "FA 33 00 00 00"},  // below the half range: single
      {65505.0, "FA 47 7F E1 00"},               // needs more fraction bits than half
      {65536.0, "FA 47 80 00 00"},               // above the half range
      {100000.0, "FA 47 C3 50 00"},
      {std::ldexp(1.0, 128) - std::ldexp(1.0, 104), "FA 7F 7F FF FF"},  // largest single
      {std::ldexp(1.0, -149), "FA 00 00 00 01"},                        // smallest single subnormal
      {0.1, "FB 3F B9 99 99 99 99 99 9A"},
      {1e-7, "FB 3E 7A D7 F2 9A BC AF 48"},
      {std::ldexp(1.0, 128), "FB 47 F0 00 00 00 00 00 00"},
      {std::ldexp(1.0, -150), "FB 36 90 00 00 00 00 00 00"},
      {inf, "F9 7C 00"},
      {-inf, "F9 FC 00"},
      {std::bit_cast<double>(std::uint64_t{0x7FF8000000000000}), "F9 7E 00"},
      {std::bit_cast<double>(std::uint64_t{0xFFF8000000000000}), "F9 FE 00"},
      // A NaN payload that half precision cannot hold but single can.
      {std::bit_cast<double>(std::uint64_t{0x7FF8000020000000}), "FA 7F C0 00 01"},
      {std::bit_cast<double>(std::uint64_t{0x7FF8000000000001}), "FB 7F F8 00 00 00 00 00 01"},
      {std::numeric_limits<double>::denorm_min(), "FB 00 00 00 00 00 00 00 01"},
  };
  for (auto [v, hex] : cases) {
    EXPECT_EQ(written([v = v](CborWriter& w) { w.float64(v); }), hex) << v;
  }
}

// The counter is 32-bit so that the loop can reach 0xFFFF and still end; a 16-bit counter would
// wrap.
TEST(HalfFloat, WideningIsExactAndInvertsNarrowing) {
  // Every half bit pattern widens and narrows back to itself.
  for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
    const double d = half_to_double(static_cast<std::uint16_t>(bits));
    std::uint16_t back = 0;
    ASSERT_TRUE(double_to_half_exact(d, back)) << bits;
    ASSERT_EQ(back, bits);
  }
  EXPECT_EQ(half_to_double(0x0001), std::ldexp(1.0, -24));
  EXPECT_EQ(half_to_double(0x03FF), std::ldexp(1023.0, -24));
  EXPECT_EQ(half_to_double(0x7BFF), 65504.0);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(half_to_double(0x8000)), 0x8000000000000000u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(half_to_double(0x7E00)), 0x7FF8000000000000u);
  // Half 0x7C01 has the quiet bit clear and fraction bit 0 set. Widening shifts that bit to double
  // bit 42 (0x40000000000) and does not make the NaN quiet.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(half_to_double(0x7C01)), 0x7FF0040000000000u);  // signalling NaN kept
  EXPECT_EQ(single_to_double(0x00000001), std::ldexp(1.0, -149));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(single_to_double(0x7F800001)), 0x7FF0000020000000u);
}

TEST(HalfFloat, NarrowingRefusesWhatWouldRound) {
  std::uint16_t h = 0;
  std::uint32_t s = 0;
  // 65520 is halfway between 65504 and 65536, which is past the largest half, so rounding would
  // overflow.
  EXPECT_FALSE(double_to_half_exact(65520.0, h));  // would round to infinity
  EXPECT_FALSE(double_to_half_exact(std::ldexp(3.0, -26), h));  // between subnormals
  // 1 + 2^-11 needs 11 fraction bits, but half has 10; 1 + 2^-10 sets the lowest one, giving
  // 0x3C01.
  EXPECT_FALSE(double_to_half_exact(1.0 + std::ldexp(1.0, -11), h));
  EXPECT_TRUE(double_to_half_exact(1.0 + std::ldexp(1.0, -10), h));
  EXPECT_EQ(h, 0x3C01);
  EXPECT_FALSE(double_to_single_exact(0.1, s));
  EXPECT_FALSE(double_to_single_exact(std::numeric_limits<double>::max(), s));
  EXPECT_TRUE(double_to_single_exact(std::ldexp(1.0, -149), s));
  EXPECT_EQ(s, 1u);
}

}  // namespace
}  // namespace kestavo
