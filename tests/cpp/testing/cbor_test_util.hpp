#pragma once
// Hex helpers for the CBOR tests: bytes are written and compared as
// space-separated upper-case hex ("A2 63 69 64 78").

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestavo::test {

inline std::string hex_to_bytes(std::string_view hex) {
  std::string out;
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<char>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

inline std::string bytes_to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Hex of a text's UTF-8 bytes with its text-string head (short texts only).
inline std::string text_hex(std::string_view s) {
  std::string head(1, static_cast<char>(0x60 + s.size()));
  return bytes_to_hex(head + std::string(s));
}

// The most arrays and maps open at once in a document of definite-length
// items, counted by rescanning it as a reader's nesting budget counts them
// (tags not counted): the oracle of the writer's own count.
inline std::uint64_t max_nesting(std::string_view doc) {
  std::vector<std::uint64_t> open;  // items left in each open container
  std::uint64_t deepest = 0;
  std::size_t p = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(doc.data());
  while (p < doc.size()) {
    const unsigned major = b[p] >> 5;
    const unsigned info = b[p] & 0x1F;
    ++p;
    std::uint64_t arg = info;
    if (info >= 24 && info <= 27) {
      const std::size_t len = std::size_t{1} << (info - 24);
      arg = 0;
      for (std::size_t i = 0; i < len && p < doc.size(); ++i) arg = (arg << 8) | b[p++];
    }
    if (major == 6) continue;
    if (!open.empty()) --open.back();
    if (major == 2 || major == 3) {
      p += static_cast<std::size_t>(std::min<std::uint64_t>(arg, doc.size() - p));
    } else if (major == 4 || major == 5) {
      std::uint64_t items = arg;
      if (major == 5 && __builtin_mul_overflow(arg, std::uint64_t{2}, &items)) items = ~std::uint64_t{0};
      open.push_back(items);
      deepest = std::max<std::uint64_t>(deepest, open.size());
    }
    while (!open.empty() && open.back() == 0) open.pop_back();
  }
  return deepest;
}

}  // namespace kestavo::test
