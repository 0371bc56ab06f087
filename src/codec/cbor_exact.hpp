#pragma once
// Pieces of the exact forms the writers produce, recognised over bytes a
// reader showed (CborReader::bytes_ahead) by fast paths that leave anything
// else to the ordinary readers.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestavo {

// A definite head of major type `major` at b[at], in any of its lengths:
// its argument, and `at` moved past it; false for any other byte or where
// b ends first.
inline bool take_definite_head(std::string_view b, std::size_t& at, unsigned major, std::uint64_t& v) {
  if (at >= b.size()) return false;
  const auto initial = static_cast<unsigned char>(b[at]);
  if ((initial >> 5) != major) return false;
  const unsigned info = initial & 0x1Fu;
  if (info < 24) {
    v = info;
    at += 1;
    return true;
  }
  if (info > 27) return false;
  const std::size_t len = std::size_t{1} << (info - 24);
  if (b.size() - at - 1 < len) return false;
  std::uint64_t x = 0;
  for (std::size_t i = 1; i <= len; ++i) x = (x << 8) | static_cast<unsigned char>(b[at + i]);
  v = x;
  at += 1 + len;
  return true;
}

// An unsigned integer head at b[at], in any of its lengths: its value, and
// `at` moved past it; false for any other byte or where b ends first.
inline bool take_uint_head(std::string_view b, std::size_t& at, std::uint64_t& v) {
  return take_definite_head(b, at, 0, v);
}

}  // namespace kestavo
