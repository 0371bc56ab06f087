// The reader's in-place takes of texts, keys and names against its ordinary
// readers: on every input either the take declines and consumes nothing, or
// it gives what the ordinary reader gives, to the same position; over one
// buffer and over a source that hands the document out a byte at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codec/cbor_exact.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_record.hpp"
#include "codec/written_cursor.hpp"
#include "model_codec/types_cbor.hpp"
#include "model_codec/types_json.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/piece_source.hpp"

namespace kestavo {
namespace {

using test::hex_to_bytes;

std::string text_item(std::size_t head_bytes, const std::string& content) {
  std::string out;
  const std::size_t n = content.size();
  switch (head_bytes) {
    case 1: out.push_back(static_cast<char>(0x60 | n)); break;
    case 2: out += {'\x78', static_cast<char>(n)}; break;
    case 3: out += {'\x79', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; break;
    default: out += {'\x7A', 0, 0, static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; break;
  }
  return out + content;
}

// Texts in every head width the writers use and a wider one, of lengths
// around the word sizes, ASCII and not, valid and not, with the forms the
// ordinary reader alone takes (tags, chunks) and items that are no text.
std::vector<std::string> text_cases() {
  std::vector<std::string> out;
  const std::string ascii = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  for (std::size_t n : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 23, 24, 25, 33}) {
    for (std::size_t head : {1, 2, 3, 5}) {
      if (head == 1 && n >= 24) continue;
      out.push_back(text_item(head, ascii.substr(0, n)) + "\x01");
    }
  }
  const std::string long_text(300, 'q');
  out.push_back(text_item(3, long_text));
  for (const char* content : {"caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80x", "car\xC3\x28", "\xC3", "\xED\xA0\x80",
                              "\xF4\x90\x80\x80", "\xC0\xAF", "abcdefgh\xFF"}) {
    out.push_back(text_item(1, content));
    out.push_back(text_item(2, content));
  }
  for (const char* hex : {"C6 63 61 62 63", "7F 61 61 61 62 FF", "43 61 62 63", "05", "F6", "A1 61 61 01", "63 61 62",
                          "78", "79 00", "79 00 03 61 62", ""}) {
    out.push_back(hex_to_bytes(hex));
  }
  return out;
}

// The reader over `doc`: one buffer, or a source of `step` bytes per fill.
struct Reading {
  Reading(const std::string& doc, std::size_t step) : source(doc, step == 0 ? 1 : step) {
    if (step == 0) {
      reader.emplace(std::string_view(doc));
    } else {
      reader.emplace(source);
    }
  }
  test::PieceSource source;
  std::optional<CborReader> reader;
};

template <class T>
std::string outcome(const CborResult<T>& r) {
  return r.ok() ? "ok" : r.error().debug();
}

TEST(CborInPlace, TextsTakenInPlaceReadAsTheTextRuleReadsThem) {
  for (const std::string& doc : text_cases()) {
    for (std::size_t step : {0, 1, 3}) {
      const std::string label = test::bytes_to_hex(doc) + " step " + std::to_string(step);
      Reading fast(doc, step);
      Reading ordinary(doc, step);
      std::string_view got;
      const CborResult<std::string> want = ordinary.reader->read_text();
      if (fast.reader->take_text_in_place(got)) {
        ASSERT_TRUE(want.ok()) << label << ": " << outcome(want);
        EXPECT_EQ(got, *want) << label;
        EXPECT_EQ(fast.reader->position(), ordinary.reader->position()) << label;
      } else {
        EXPECT_EQ(fast.reader->position(), 0u) << label;
      }
      // read_text takes the same texts in place: its outcome is the same
      // whatever the source's steps.
      Reading whole(doc, 0);
      const CborResult<std::string> again = whole.reader->read_text();
      EXPECT_EQ(outcome(again), outcome(want)) << label;
      if (again.ok() && want.ok()) {
        EXPECT_EQ(*again, *want) << label;
        EXPECT_EQ(whole.reader->position(), ordinary.reader->position()) << label;
      }
    }
  }
}

TEST(CborInPlace, WrittenTextsOfEveryHeadWidthAreTakenInPlace) {
  for (std::size_t head : {1, 2, 3}) {
    const std::string doc = text_item(head, "Root.b::u") + "\xF6";
    for (std::size_t step : {0, 1, 2}) {
      Reading r(doc, step);
      std::string_view got;
      ASSERT_TRUE(r.reader->take_text_in_place(got)) << head << " " << step;
      EXPECT_EQ(got, "Root.b::u");
      EXPECT_EQ(r.reader->position(), head + 9);
    }
  }
  // A head of five bytes, a tag, an indefinite text or invalid UTF-8 are
  // the ordinary reader's.
  for (const std::string& doc : {text_item(5, "abc"), hex_to_bytes("C6 63 61 62 63"), hex_to_bytes("7F 61 61 FF"),
                                 hex_to_bytes("62 C3 28")}) {
    Reading r(doc, 0);
    std::string_view got;
    EXPECT_FALSE(r.reader->take_text_in_place(got)) << test::bytes_to_hex(doc);
    EXPECT_EQ(r.reader->position(), 0u);
  }
}

// The record readers' take of a written text agrees with the reader's own.
TEST(CborInPlace, ExactTextsAgreeWithTheReader) {
  for (const std::string& doc : text_cases()) {
    CborReader cr(doc);
    WrittenCursor c(cr);
    std::string_view exact_text;
    const bool exact_took = c.text(exact_text);
    c.finish();
    const std::uint64_t at = cr.position();
    CborReader r(doc);
    std::string_view reader_text;
    const bool reader_took = r.take_text_in_place(reader_text);
    const std::string label = test::bytes_to_hex(doc);
    // Both leave heads of five bytes and more to the text rule.
    if (!doc.empty() && static_cast<unsigned char>(doc[0]) >= 0x7A && static_cast<unsigned char>(doc[0]) <= 0x7B) {
      EXPECT_FALSE(reader_took) << label;
      EXPECT_FALSE(exact_took) << label;
      continue;
    }
    EXPECT_EQ(exact_took, reader_took) << label;
    if (exact_took && reader_took) {
      EXPECT_EQ(exact_text, reader_text) << label;
      EXPECT_EQ(at, r.position()) << label;
    } else {
      EXPECT_EQ(at, 0u) << label;
    }
  }
}

TEST(CborInPlace, SameBytesAgreesWithMemcmp) {
  std::string a(40, '\0');
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>('a' + i);
  for (std::size_t n = 0; n <= a.size(); ++n) {
    std::string b = a;
    EXPECT_TRUE(same_bytes(a.data(), b.data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const unsigned char x : {0x01, 0x80}) {
        b = a;
        b[at] = static_cast<char>(static_cast<unsigned char>(b[at]) ^ x);
        EXPECT_FALSE(same_bytes(a.data(), b.data(), n)) << n << " " << at;
      }
    }
    // Bytes past n are not looked at as part of the comparison.
    b = a;
    if (n < b.size()) b[n] = '#';
    EXPECT_TRUE(same_bytes(a.data(), b.data(), n)) << n;
  }
}

TEST(CborInPlace, KeysTakenInPlaceAreThoseTheKeyRuleReads) {
  const std::string names = "abcdefghijklmnopqrstuvw";
  for (std::size_t n = 0; n < 24; ++n) {
    const std::string key = names.substr(0, n);
    std::string other = key;
    if (n > 0) other[n - 1] = '#';
    for (const std::string& doc : {text_item(1, key), text_item(2, key), text_item(1, other),
                                   std::string(1, static_cast<char>(0x40 | n)) + key}) {
      for (std::size_t step : {0, 1}) {
        Reading fast(doc, step);
        const bool took = fast.reader->take_text_if(key);
        Reading ordinary(doc, step);
        const CborResult<CborHead> h = ordinary.reader->next_untagged();
        ASSERT_TRUE(h.ok());
        const CborResult<std::string_view> read = ordinary.reader->read_key_after(*h);
        const bool same = read.ok() && *read == key && h->type == CborHead::Type::Text;
        // Taken exactly when the text with the one-byte head is the key.
        EXPECT_EQ(took, same && doc.size() == n + 1) << test::bytes_to_hex(doc);
        EXPECT_EQ(fast.reader->position(), took ? ordinary.reader->position() : 0u) << test::bytes_to_hex(doc);
      }
    }
  }
}

// A variant's name is taken in place when it stands as a text with a
// one-byte head: exactly when one of the names' own takes would take it.
TEST(CborInPlace, VariantNamesTakenInPlaceAreTheNamesTakenOneByOne) {
  const std::string_view names[] = {"a", "bc", "bd", "", "param", "parameter_set"};
  std::vector<std::string> docs;
  for (std::string_view name : names) {
    docs.push_back(text_item(1, std::string(name)) + "\x01");
    docs.push_back(text_item(2, std::string(name)));
    docs.push_back(std::string(1, static_cast<char>(0x40 | name.size())) + std::string(name));
  }
  for (const char* hex : {"62 62 65", "65 70 61 72 61 6D", "64 70 61 72 61", "6D 70 61 72 61 6D", "C6 61 61", "F6", ""}) {
    docs.push_back(hex_to_bytes(hex));
  }
  for (const std::string& doc : docs) {
    for (const std::size_t scratch : {CborReader::kDefaultScratchSize, std::size_t{4}}) {
      std::size_t want = WrittenCursor::kNoVariant;
      std::uint64_t want_position = 0;
      for (std::size_t i = 0; i < std::size(names) && want == WrittenCursor::kNoVariant; ++i) {
        CborReader one(doc, CborReader::kDefaultNestingBudget, scratch);
        if (one.take_text_if(names[i])) {
          want = i;
          want_position = one.position();
        }
      }
      CborReader r(doc, CborReader::kDefaultNestingBudget, scratch);
      EXPECT_EQ(take_written_name(r, names), want) << test::bytes_to_hex(doc) << " scratch " << scratch;
      EXPECT_EQ(r.position(), want_position) << test::bytes_to_hex(doc) << " scratch " << scratch;
    }
  }
}

TEST(CborInPlace, NamesTakenInPlaceReadAsTheirTextsDo) {
  struct Case {
    const char* hex;
    const char* dtype;     // what read_dtype gives
    const char* manifold;  // what ManifoldCodec::read gives
  };
  const std::string no_dtype_text = CborError::semantic(dtype_from_name("SO3").error().message()).debug();
  const char* const no_dtype = no_dtype_text.c_str();
  const Case cases[] = {
      {"65 46 6C 6F 61 74", "0", nullptr},
      {"64 42 6F 6F 6C", "1", nullptr},
      {"78 05 46 6C 6F 61 74", "0", nullptr},
      {"C6 64 42 6F 6F 6C", "1", nullptr},
      {"69 45 75 63 6C 69 64 65 61 6E", nullptr, "0"},
      {"63 53 4F 33", no_dtype, "1"},
      {"79 00 03 53 4F 33", no_dtype, "1"},
  };
  for (const Case& c : cases) {
    const std::string doc = hex_to_bytes(c.hex);
    CborReader d(doc);
    const CborResult<DType> dtype = read_dtype(d);
    if (c.dtype && std::strlen(c.dtype) == 1) {
      ASSERT_TRUE(dtype.ok()) << c.hex << " " << outcome(dtype);
      EXPECT_EQ(static_cast<int>(*dtype), c.dtype[0] - '0') << c.hex;
      EXPECT_EQ(d.position(), doc.size()) << c.hex;
    } else if (c.dtype) {
      EXPECT_EQ(outcome(dtype), c.dtype) << c.hex;
    }
    CborReader m(doc);
    const CborResult<Manifold> manifold = ManifoldCodec::read(m);
    if (c.manifold) {
      ASSERT_TRUE(manifold.ok()) << c.hex << " " << outcome(manifold);
      EXPECT_EQ(static_cast<int>(*manifold), c.manifold[0] - '0') << c.hex;
      EXPECT_EQ(m.position(), doc.size()) << c.hex;
    } else {
      EXPECT_FALSE(manifold.ok()) << c.hex;
    }
  }
  // A name taken in place leaves the reader where the text rule would.
  for (std::size_t i = 0; i < std::size(kDTypeNames); ++i) {
    const std::string_view name = kDTypeNames[i];
    std::string doc = text_item(1, std::string(name)) + "\x05";
    CborReader fast(doc);
    ASSERT_EQ(take_written_name(fast, kDTypeNames), i);
    CborReader ordinary(doc);
    ASSERT_EQ(*ordinary.read_text(), name);
    EXPECT_EQ(fast.position(), ordinary.position());
  }
}

}  // namespace
}  // namespace kestavo
