/*
 * Validates and repairs UTF-8 one sequence at a time through decode_one, which checks the lead
 * byte and then a narrowed range for the first continuation byte, so overlong forms, surrogates
 * and code points above U+10FFFF are refused. is_valid_utf8 stops at the first refused sequence,
 * while utf8_lossy copies valid sequences and replaces each maximal invalid subpart with one
 * U+FFFD.
 */
#include "codec/utf8.hpp"

namespace kestavo {
namespace {

// Returns the length of the valid sequence at s[0], or 0; `subpart` gets the
// length of the maximal subpart of a valid sequence when invalid (at least 1).
std::size_t decode_one(std::string_view s, std::size_t& subpart) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  subpart = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // E0 must be followed by A0 or more to refuse overlong three-byte forms; likewise F0 needs 90,
    // and F4 is capped at 8F to stay below U+110000.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return 0;
    const unsigned char t = b(i);
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (t < l || t > h) return 0;
    // subpart grows only after a byte passes, so for E2 82 'A' it stops at 2 and the 'A' is read
    // again as its own character.
    subpart = i + 1;
  }
  return need + 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t subpart;
  return decode_one(s, subpart);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t subpart;
    const std::size_t len = decode_one(s.substr(i), subpart);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t subpart;
    const std::size_t len = decode_one(s.substr(i), subpart);
    if (len == 0) {
      // U+FFFD in UTF-8; i advances by subpart, which is at least 1, so the loop always
      // progresses.
      out += "\xEF\xBF\xBD";
      i += subpart;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace kestavo
