/*
 * Checks and displays UTF-8 text. utf8_sequence_length is the one well-formedness test: it gives
 * the length of the complete sequence at p, or 0. is_valid_utf8 walks that test across the input.
 * utf8_lossy and append_debug_quoted copy well-formed sequences and replace each maximal
 * ill-formed prefix, measured by invalid_prefix_length, with a single U+FFFD. A cut-off sequence
 * therefore costs one replacement rather than one per byte.
 */
#include "support/text.hpp"

#include <cstdint>
#include <cstring>

namespace kestavo {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes of the maximal prefix of an ill-formed sequence at p (at least 1),
// so that each such prefix becomes one replacement character.
std::size_t invalid_prefix_length(const unsigned char* p, std::size_t n) {
  const unsigned char b0 = p[0];
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 < 0xE0) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 < 0xF0) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 < 0xF5) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF can start no sequence, so each one is a prefix by
    // itself.
    return 1;
  }
  std::size_t i = 1;
  // The second byte must fall in the lead's narrowed range, and later bytes only need the 10xxxxxx
  // form. Example: E0 80 gives 1, so E0 and then 80 each become a replacement, while E2 82
  // followed by 'A' gives 2.
  if (i < n && i < need && p[i] >= lo && p[i] <= hi) {
    ++i;
    while (i < n && i < need && (p[i] & 0xC0) == 0x80) ++i;
  }
  return i;
}

void append_unicode_escape(std::string& out, std::uint32_t cp) {
  out += "\\u{";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  while (n > 0) out.push_back(buf[--n]);
  out.push_back('}');
}

}  // namespace

std::size_t utf8_sequence_length(const unsigned char* p, std::size_t n) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  // 80 to BF are continuation bytes, and C0 and C1 could only start overlong two-byte forms.
  if (b0 < 0xC2) return 0;
  if (b0 < 0xE0) return (n >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  if (b0 < 0xF0) {
    if (n < 3) return 0;
    // The second-byte range rejects overlong three-byte forms after E0 and surrogates after ED.
    // The same check below rejects overlong forms after F0 and values past U+10FFFF after F4.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return 0;
    return 3;
  }
  if (b0 < 0xF5) {
    if (n < 4) return 0;
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    return 4;
  }
  return 0;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = utf8_sequence_length(p + i, n - i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid_prefix_length(p + i, n - i);
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    // ASCII eight bytes at a time.
    std::uint64_t word = 0;
    // memcpy reads eight bytes at any alignment, and the mask tests each byte's high bit. A single
    // non-ASCII byte sends that position to the byte-wise path.
    if (n - i >= 8 && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence_length(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void append_debug_quoted(std::string& out, std::string_view utf8) {
  // This is only a lower bound, since escapes and replacements can make the output longer.
  out.reserve(out.size() + utf8.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            append_unicode_escape(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence_length(p + i, n - i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid_prefix_length(p + i, n - i);
      continue;
    }
    // C1 controls (U+0080..U+009F, two bytes C2 80..C2 9F) are not printable.
    if (len == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
      append_unicode_escape(out, p[i + 1]);
    } else {
      out.append(utf8.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

// Nothing is escaped, so a quote inside the text is copied unchanged.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  out.append(text);
  out.push_back('\'');
  return out;
}

}  // namespace kestavo
