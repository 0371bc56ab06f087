// A reader fed piece by piece must read exactly what a reader over the whole
// buffer reads: the same values, the same errors, the same offsets.

#include <gtest/gtest.h>

#include <string>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_value_cbor.hpp"
#include "ir/expr.hpp"
#include "ir/expr_cbor.hpp"
#include "testing/cbor_test_util.hpp"
#include "testing/piece_source.hpp"

namespace kestavo {
namespace {

using test::hex_to_bytes;

using test::PieceSource;

// What one read gives: the value's CBOR as written again, or the error.
template <class Read>
std::string outcome(CborReader& r, Read&& read) {
  auto v = read(r);
  if (!v.ok()) return v.error().debug();
  std::string out;
  CborWriter w(out);
  if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, ExprNode>) {
    write_expr(w, *v);
  } else {
    write_json_value(w, *v);
  }
  return test::bytes_to_hex(out) + " @" + std::to_string(r.position());
}

template <class Read>
void expect_same_in_pieces(const std::string& doc, Read&& read, const char* name) {
  CborReader whole(doc);
  const std::string expected = outcome(whole, read);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
    for (bool in_place : {false, true}) {
      PieceSource source(doc, piece, in_place);
      CborReader streamed(source);
      EXPECT_EQ(outcome(streamed, read), expected)
          << name << " in pieces of " << piece << (in_place ? " in place" : "");
    }
  }
}

std::string text_item(const std::string& s) {
  std::string out;
  CborWriter(out).text(s);
  return out;
}

TEST(CborStreamReader, ReadsLikeTheWholeBuffer) {
  const std::string long_text(100000, 'x');
  // U+00E9 split at every possible place between pieces.
  std::string accented;
  for (int i = 0; i < 40000; ++i) accented += "\xC3\xA9";
  std::string bad_late = accented;
  bad_late[70001] = 'x';  // a lone lead byte, far in
  const struct {
    const char* name;
    std::string doc;
  } json_cases[] = {
      {"nested", hex_to_bytes("82 A2 61 61 01 61 62 9F F5 F4 F6 FF 63 61 62 63")},
      {"long text", text_item(long_text)},
      {"long text in chunks", "\x7F" + text_item(long_text) + text_item("tail") + "\xFF"},
      {"split sequences", text_item(accented)},
      {"invalid far in", "\x82\x01" + text_item(bad_late)},
      {"cut short", text_item(long_text).substr(0, 5000)},
      {"bad head far in", "\x82" + text_item(long_text) + "\x1E"},
      {"bignum", hex_to_bytes("C2 5F 41 00 41 00 42 01 02 FF")},
      {"bignum too large", hex_to_bytes("C2 51 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")},
  };
  for (const auto& c : json_cases) expect_same_in_pieces(c.doc, read_json_value, c.name);
}

TEST(CborStreamReader, ExpressionsReadAgainAfterAMark) {
  // Keys in another order than the writer's: the first attempt gives up and
  // the item is read again from its mark.
  const std::string reordered = hex_to_bytes(
      "A4 64 6E 61 6D 65 63 61 64 64 64 6B 69 6E 64 64 65 78 70 72 62 6F 70 63 61 64 64 64 61 72 67 73 80");
  ExprNode lit(ExprNode::Literal{DType::Float, Dimension::scalar(), JsonValue(2.5)});
  std::string written;
  CborWriter w(written);
  write_expr(w, ExprNode(ExprNode::Expr{"mul", {lit, lit}, {}, std::nullopt, std::nullopt, std::nullopt}));
  expect_same_in_pieces(reordered, read_expr, "reordered");
  expect_same_in_pieces(written, read_expr, "written");
}

}  // namespace
}  // namespace kestavo

namespace kestavo {
namespace {

TEST(CborStreamReader, ReservationsStayWithinTheReadBudget) {
  // Nested arrays each claiming 2^40 elements, in a short document: what is
  // left unknown to a streaming reader does not lift the budget.
  std::string doc;
  for (int i = 0; i < 50; ++i) doc += hex_to_bytes("9B 00 00 01 00 00 00 00 00");
  PieceSource source(doc, 3);
  CborReader r(source);
  std::uint64_t total = 0;
  for (int i = 0; i < 50; ++i) {
    CborList list = r.begin_list().value();
    total += r.reserve_hint(list.remaining, 8) * 8;
  }
  EXPECT_LE(total, CborReader::kReserveCapBytes + doc.size() * CborReader::kReserveBytesPerInputByte);
  EXPECT_EQ(total, r.reserved_bytes());
}

}  // namespace
}  // namespace kestavo
