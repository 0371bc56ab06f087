#pragma once
// Hex helpers for the CBOR tests: bytes are written and compared as
// space-separated upper-case hex ("A2 63 69 64 78").

#include <string>
#include <string_view>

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

}  // namespace kestavo::test
