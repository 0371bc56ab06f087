#include "codec/cbor_writer.hpp"

#include <bit>

#include "codec/half_float.hpp"

namespace kestavo {

namespace {
void put_be(std::string& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

void CborWriter::head(CborMajor major, std::uint64_t arg) {
  const auto m = static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
  if (arg < 24) {
    out_.push_back(static_cast<char>(m | arg));
  } else if (arg <= 0xFF) {
    out_.push_back(static_cast<char>(m | 24));
    put_be(out_, arg, 1);
  } else if (arg <= 0xFFFF) {
    out_.push_back(static_cast<char>(m | 25));
    put_be(out_, arg, 2);
  } else if (arg <= 0xFFFFFFFFu) {
    out_.push_back(static_cast<char>(m | 26));
    put_be(out_, arg, 4);
  } else {
    out_.push_back(static_cast<char>(m | 27));
    put_be(out_, arg, 8);
  }
}

void CborWriter::int64(std::int64_t v) {
  if (v >= 0) {
    head(CborMajor::UInt, static_cast<std::uint64_t>(v));
  } else {
    // -1 - v never overflows for negative v.
    head(CborMajor::NegInt, static_cast<std::uint64_t>(-(v + 1)));
  }
}

void CborWriter::text(std::string_view s) {
  head(CborMajor::Text, s.size());
  out_.append(s);
}

void CborWriter::bytes(std::string_view b) {
  head(CborMajor::Bytes, b.size());
  out_.append(b);
}

void CborWriter::float64(double d) {
  std::uint16_t half = 0;
  std::uint32_t single = 0;
  if (double_to_half_exact(d, half)) {
    out_.push_back(static_cast<char>(0xF9));
    put_be(out_, half, 2);
  } else if (double_to_single_exact(d, single)) {
    out_.push_back(static_cast<char>(0xFA));
    put_be(out_, single, 4);
  } else {
    out_.push_back(static_cast<char>(0xFB));
    put_be(out_, std::bit_cast<std::uint64_t>(d), 8);
  }
}

}  // namespace kestavo
