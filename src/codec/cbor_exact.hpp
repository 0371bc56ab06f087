#pragma once
// Byte helpers of the readers' fast paths (the reader's own and
// WrittenCursor's): heads and texts in the forms the writers produce,
// recognised over bytes held in a window.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/text.hpp"

namespace kestavo {

// A definite head of major type `major` at b[at], in any of its lengths:
// its argument, and `at` moved past it; false for any other byte or where
// b ends first.
[[gnu::always_inline]] inline bool take_definite_head(std::string_view b, std::size_t& at, unsigned major,
                                                     std::uint64_t& v) {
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

// Whether every byte is below 0x80, a word at a time.
inline bool all_ascii_long(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t bits = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    bits |= w;
  }
  if (n >= 4) {
    std::uint32_t a;
    std::uint32_t z;
    std::memcpy(&a, p, 4);
    std::memcpy(&z, p + n - 4, 4);
    bits |= a | z;
  } else {
    for (; n > 0; ++p, --n) bits |= static_cast<unsigned char>(*p);
  }
  return (bits & 0x8080808080808080u) == 0;
}
// Texts of names and paths are short: up to 16 bytes are looked at with two
// overlapping loads, without a call.
[[gnu::always_inline]] inline bool all_ascii(std::string_view s) {
  const std::size_t n = s.size();
  if (n > 16) return all_ascii_long(s);
  const char* p = s.data();
  std::uint64_t bits = 0;
  if (n >= 8) {
    std::uint64_t a;
    std::uint64_t z;
    std::memcpy(&a, p, 8);
    std::memcpy(&z, p + n - 8, 8);
    bits = a | z;
  } else if (n >= 4) {
    std::uint32_t a;
    std::uint32_t z;
    std::memcpy(&a, p, 4);
    std::memcpy(&z, p + n - 4, 4);
    bits = a | z;
  } else {
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  }
  return (bits & 0x8080808080808080u) == 0;
}

// Whether the n bytes at a and at b are the same: keys and names are short,
// so up to 24 bytes are compared with a few overlapping loads, no call (and
// a constant n leaves only the loads of its length).
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  // GCC 12 at -O2 flags loads past a constant name's end on paths where n
  // exceeds the name's size, which never run: n is at most that size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const auto load8 = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
#pragma GCC diagnostic pop
  if (n >= 8) {
    if (n > 24) return std::memcmp(a, b, n) == 0;
    const bool ends = load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    return n <= 16 ? ends : ends && load8(a + 8) == load8(b + 8);
  }
  if (n >= 4) {
    std::uint32_t x[4];
    std::memcpy(&x[0], a, 4);
    std::memcpy(&x[1], a + n - 4, 4);
    std::memcpy(&x[2], b, 4);
    std::memcpy(&x[3], b + n - 4, 4);
    return x[0] == x[2] && x[1] == x[3];
  }
  if (n >= 2) {
    std::uint16_t x[4];
    std::memcpy(&x[0], a, 2);
    std::memcpy(&x[1], a + n - 2, 2);
    std::memcpy(&x[2], b, 2);
    std::memcpy(&x[3], b + n - 2, 2);
    return x[0] == x[2] && x[1] == x[3];
  }
  return n == 0 || *a == *b;
}

// The content of a text whose head, declaring n bytes, ends at b[at]: when
// b holds it whole and it is valid UTF-8, the content, and `at` moved past
// it; otherwise false, `at` left as it was.
[[gnu::always_inline]] inline bool take_text_content(std::string_view b, std::size_t& at, std::uint64_t n, std::string_view& text) {
  if (n > b.size() - at) return false;
  const std::string_view content(b.data() + at, static_cast<std::size_t>(n));
  if (!all_ascii(content) && !is_valid_utf8(content)) return false;
  text = content;
  at += content.size();
  return true;
}

}  // namespace kestavo
