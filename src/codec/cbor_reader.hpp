#pragma once
// The one CBOR pull decoder. It reads one head at a time with one head of
// look-ahead, never builds a document tree on its own, and keeps the limits
// every reader of the compiled-plan artifact shares:
//   - a fixed scratch area for keys and names (4096 bytes by default),
//   - one nesting budget for the whole document (2048 levels by default):
//     every array, map and one-entry enumeration map holds a level from its
//     head to its end, also while it is skipped,
//   - lengths read from the input are checked against what remains before
//     anything is allocated; declared counts reserve from one budget per
//     read: 1 MiB, growing with the input actually read.
// Skipping is iterative, so no input can exhaust the call stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cbor_error.hpp"

namespace kestavo {

struct CborHead {
  enum class Type : std::uint8_t { UInt, NegInt, Bytes, Text, Array, Map, Tag, Simple, Float, Break };

  Type type = Type::UInt;
  bool indefinite = false;  // Bytes, Text, Array, Map
  // UInt: the value; NegInt: the argument (the value is -1 - arg); Bytes,
  // Text: the length; Array: the count; Map: the entry count; Tag: the tag
  // number; Simple: the simple value.
  std::uint64_t arg = 0;
  double f = 0.0;           // Float, widened to double precision
  std::uint64_t offset = 0; // where the head starts

  bool is_null() const { return type == Type::Simple && arg == 22; }
  bool is_undefined() const { return type == Type::Simple && arg == 23; }
  bool is_null_or_undefined() const { return is_null() || is_undefined(); }
  bool is_known_simple() const { return type == Type::Simple && arg >= 20 && arg <= 23; }
};

// An integer read by the integer rule: magnitude m, value m or -1 - m.
struct CborInteger {
  bool negative = false;
  unsigned __int128 magnitude = 0;
};

// Decimal text of a 128-bit unsigned value.
std::string u128_to_string(unsigned __int128 v);
// Decimal text of -1 - m (the value of a negative CBOR integer or bignum).
std::string negative_to_string(unsigned __int128 m);

// A list being read: the elements of an array (definite or indefinite), or
// the bytes of a byte string standing in for a list of small integers.
struct CborList {
  bool from_bytes = false;
  bool indefinite = false;
  std::uint64_t remaining = 0;  // definite arrays
  std::string bytes;            // byte-string lists
  std::size_t next_byte = 0;
};

// The entries of a map being read.
struct CborMapCursor {
  bool indefinite = false;
  std::uint64_t remaining = 0;
};

class CborReader {
 public:
  static constexpr std::size_t kDefaultScratchSize = 4096;
  static constexpr std::uint32_t kDefaultNestingBudget = 2048;
  // Most memory that a declared count may reserve ahead of its elements, and
  // the reservation budget of a read before any input is read.
  static constexpr std::size_t kReserveCapBytes = std::size_t{1} << 20;
  // The budget grows by this much for every byte of input read, enough for
  // an honest document to reserve all its containers.
  static constexpr std::size_t kReserveBytesPerInputByte = 64;

  explicit CborReader(std::string_view input, std::uint32_t nesting_budget = kDefaultNestingBudget,
                      std::size_t scratch_size = kDefaultScratchSize);
  // The reader only looks at its input; it must outlive the reader.
  CborReader(std::string&&, std::uint32_t = 0, std::size_t = 0) = delete;

  // --- Heads -------------------------------------------------------------
  // Looks at the next head without consuming it.
  CborResult<CborHead> peek();
  CborResult<CborHead> next();
  // Passes over any number of tags and returns the head after them.
  CborResult<CborHead> next_untagged();
  // Passes over tags and looks at the head after them.
  CborResult<CborHead> peek_untagged();

  // Offset of the next unread byte (the start of a looked-at head).
  std::uint64_t position() const { return pos_; }
  std::uint64_t remaining() const { return input_.size() - pos_; }

  // --- Nesting budget ----------------------------------------------------
  CborResult<void> enter();
  void leave() { ++budget_; }
  std::uint32_t budget_left() const { return budget_; }

  // Elements to reserve for a declared count: never more than the input
  // could still hold, nor more than 1 MiB of elements of that size, nor
  // more than the read's budget still allows (the result is taken from it):
  // all reservations of one read stay within 1 MiB plus 64 bytes per byte
  // read, however deep the nesting and whatever the counts claim.
  std::size_t reserve_hint(std::uint64_t declared, std::size_t element_size);
  // Bytes reserved so far through reserve_hint.
  std::uint64_t reserved_bytes() const { return reserved_; }

  // --- Strings -----------------------------------------------------------
  // The whole content of a string whose head was read, definite or in
  // chunks; a text (and each chunk) must be valid UTF-8.
  CborResult<void> read_string_after(const CborHead& head, std::string& out);
  // A key or name by the key rule: a text or byte string of definite length
  // within the scratch area; a text must be valid UTF-8. The view lives in
  // the scratch area until the next key is read. Anything else is refused
  // as an invalid type expecting "str or bytes".
  CborResult<std::string_view> read_key_after(const CborHead& head);
  // The same without the refusal: nullopt when the head is no such string
  // (nothing consumed beyond the head).
  CborResult<std::optional<std::string_view>> try_read_key_after(const CborHead& head);

  // --- Typed readers (the artifact's shared rules) -------------------------
  // Integer rule: tags other than 2 and 3 passed over; major 0 or 1 or a
  // bignum of at most 16 significant bytes.
  CborResult<CborInteger> read_integer();
  CborResult<std::uint64_t> read_u64();
  CborResult<std::uint32_t> read_u32();
  // A bignum whose tag (2 or 3) was read, when a definite byte string of at
  // most 16 bytes follows: its magnitude, the string consumed. Otherwise
  // nullopt, with nothing consumed beyond the tag.
  CborResult<std::optional<unsigned __int128>> try_read_small_bignum_after(const CborHead& tag);
  // Text rule: tags passed over; a text of either length form.
  CborResult<std::string> read_text();
  // Consumes a null or undefined head and says so (tags not passed over).
  CborResult<bool> read_absent();

  // A record map: tags passed over, a map head (else an invalid type
  // expecting "map"), one level of the budget taken until it ends.
  CborResult<CborMapCursor> begin_map(std::string_view expected = "map");
  CborResult<CborMapCursor> begin_map_after(const CborHead& head, std::string_view expected = "map");
  // True while entries remain; consumes the break of an indefinite map
  // and gives its level back when the map ends.
  CborResult<bool> next_entry(CborMapCursor& map);

  // A list: tags passed over; an array of either length form (one level of
  // the budget until it ends) or a byte string of either length form whose
  // bytes are the elements. Anything else: invalid type expecting
  // `expected`.
  CborResult<CborList> begin_list(std::string_view expected = "array");
  CborResult<CborList> begin_list_after(const CborHead& head, std::string_view expected = "array");
  // True while elements remain; for a byte-string list the caller then takes
  // the element with take_byte(), otherwise it reads one item.
  CborResult<bool> next_element(CborList& list);
  std::uint8_t take_byte(CborList& list) { return static_cast<std::uint8_t>(list.bytes[list.next_byte++]); }
  // Drops what is left of a list (surplus items and the break).
  CborResult<void> finish_list(CborList& list);

  // --- Skipping -----------------------------------------------------------
  // Reads one complete item of any kind and drops it.
  CborResult<void> skip();
  CborResult<void> skip_after(const CborHead& head);

  // --- Descriptions of found items -----------------------------------------
  // As the artifact's readers name a raw item: integer `5`, floating point
  // `1.5`, boolean `true`, null, undefined, simple, bytes, string, sequence,
  // map, break, tag.
  static std::string describe(const CborHead& head);
  // As deserialisers that take "any value" name an item, reading what they
  // need of it (a text's content, a bignum's value): integer `5`, integer
  // `5` as u128 (and a negative one beyond 64 bits as i128), floating point
  // `1.5`, boolean `true`, Option value,
  // string "abc", byte array, sequence, map, enum (any other tagged item).
  // A simple value other than false, true, null, undefined, and a break,
  // are refused instead of named; so is a negative bignum below the signed
  // 128-bit range ("integer too large").
  CborResult<std::string> describe_any_after(const CborHead& head);

  // --- Fast path for tight loops: no error value is built until needed ------
  enum class Fault : std::uint8_t { None, EndOfInput, Syntax };
  CborError fault_error(Fault f) const;
  Fault peek_raw(CborHead& h) {
    if (!has_peeked_) {
      const Fault f = parse_head(peeked_);
      if (f != Fault::None) return f;
      has_peeked_ = true;
    }
    h = peeked_;
    return Fault::None;
  }
  Fault next_raw(CborHead& h) {
    if (has_peeked_) {
      has_peeked_ = false;
      h = peeked_;
    } else {
      const Fault f = parse_head(h);
      if (f != Fault::None) return f;
    }
    pos_ = peeked_end_;
    return Fault::None;
  }

 private:
  // Whether a container has another item; at its end consumes the break
  // (indefinite) and gives its nesting level back.
  CborResult<bool> next_in_container(bool indefinite, std::uint64_t& remaining);
  // Parses the head at the current position into h (its end in
  // peeked_end_); nothing is allocated on this path.
  Fault parse_head(CborHead& h);
  CborResult<std::string_view> take(std::uint64_t n);  // content bytes; end-of-input when short
  CborResult<void> skip_string_after(const CborHead& head);
  // The magnitude of a bignum from its byte string.
  CborResult<unsigned __int128> read_bignum_magnitude(const CborHead& bytes_head);

  std::string_view input_;
  std::size_t pos_ = 0;
  CborHead peeked_;
  bool has_peeked_ = false;
  std::size_t peeked_end_ = 0;
  std::uint64_t fault_offset_ = 0;
  std::uint32_t budget_;
  std::uint64_t reserved_ = 0;
  std::size_t scratch_size_;
  std::string scratch_;
};

inline CborResult<CborHead> CborReader::peek() {
  CborHead h;
  const Fault f = peek_raw(h);
  if (f != Fault::None) return fail(fault_error(f));
  return h;
}

inline CborResult<CborHead> CborReader::next() {
  CborHead h;
  const Fault f = next_raw(h);
  if (f != Fault::None) return fail(fault_error(f));
  return h;
}

}  // namespace kestavo
