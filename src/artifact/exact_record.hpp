#pragma once
// Pieces of the writers' exact record forms over bytes a reader showed
// (CborReader::bytes_ahead), for the plan's fast paths: each takes its
// piece and moves `at` past it, or returns false and leaves the item to the
// ordinary readers.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/cbor_exact.hpp"
#include "support/text.hpp"

namespace kestavo::exact {

// The pre-encoded key `key` (head and bytes).
inline bool take_key(std::string_view b, std::size_t& at, std::string_view key) {
  if (b.size() - at < key.size() || b.compare(at, key.size(), key) != 0) return false;
  at += key.size();
  return true;
}

// A text of definite length, untagged, valid UTF-8: its bytes in b.
inline bool take_text(std::string_view b, std::size_t& at, std::string_view& text) {
  std::size_t next = at;
  std::uint64_t n = 0;
  if (!take_definite_head(b, next, 3, n) || n > b.size() - next) return false;
  text = b.substr(next, static_cast<std::size_t>(n));
  if (!is_valid_utf8(text)) return false;
  at = next + static_cast<std::size_t>(n);
  return true;
}

// An untagged definite array head: its count.
inline bool take_array(std::string_view b, std::size_t& at, std::uint64_t& count) {
  return take_definite_head(b, at, 4, count);
}

// An untagged unsigned integer.
inline bool take_u64(std::string_view b, std::size_t& at, std::uint64_t& v) { return take_uint_head(b, at, v); }

}  // namespace kestavo::exact
