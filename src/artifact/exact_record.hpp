#pragma once
// Pieces of the writers' exact record forms over bytes a reader showed
// (CborReader::bytes_ahead), for the plan's fast paths: each takes its
// piece and moves `at` past it, or returns false and leaves the item to the
// ordinary readers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/cbor_containers.hpp"
#include "codec/cbor_exact.hpp"

namespace kestavo::exact {

// The pre-encoded key `key` (head and bytes).
inline bool take_key(std::string_view b, std::size_t& at, std::string_view key) {
  if (b.size() - at < key.size() || !same_bytes(b.data() + at, key.data(), key.size())) return false;
  at += key.size();
  return true;
}

// A text of definite length, untagged, valid UTF-8: its bytes in b.
inline bool take_text(std::string_view b, std::size_t& at, std::string_view& text) {
  std::size_t next = at;
  std::uint64_t n = 0;
  if (!take_definite_head(b, next, 3, n) || !take_text_content(b, next, n, text)) return false;
  at = next;
  return true;
}

// An untagged definite array head: its count.
inline bool take_array(std::string_view b, std::size_t& at, std::uint64_t& count) {
  return take_definite_head(b, at, 4, count);
}

// An untagged unsigned integer.
inline bool take_u64(std::string_view b, std::size_t& at, std::uint64_t& v) { return take_uint_head(b, at, v); }

}  // namespace kestavo::exact

namespace kestavo {

// A list as ListCodec<Elem> writes and reads it, each element first tried
// by `take` (an element in the form the writer gives it, taken whole, or
// nullopt with nothing consumed) and otherwise read by Elem.
template <class Elem, auto take>
struct WrittenFirstListCodec {
  using T = typename Elem::value_type;
  using value_type = std::vector<T>;

  static void write(CborWriter& w, const value_type& list) { ListCodec<Elem>::write(w, list); }
  static CborResult<value_type> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    value_type out;
    if (!list.from_bytes) out.reserve(r.reserve_hint(list.remaining, sizeof(T)));
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      reserve_next(r, out, list);
      if (!list.from_bytes) {
        if (std::optional<T> v = take(r)) {
          out.push_back(std::move(*v));
          continue;
        }
      }
      out.push_back(KS_TRY(read_list_element<Elem>(r, list)));
    }
    return out;
  }
  static CborResult<value_type> read_byte(std::uint8_t b) { return ListCodec<Elem>::read_byte(b); }
};

}  // namespace kestavo
