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
//
// The input is either one buffer held by the caller, or a source that hands
// out the document piece by piece (a decompressor): then the reader keeps a
// window of what it still needs, refilled in the source's steps, and long
// strings that are only checked or skipped pass through it in pieces.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/cbor_error.hpp"
#include "codec/cbor_exact.hpp"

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
// the bytes of a byte string standing in for a list of small integers. The
// bytes are read one by one as the list is walked, never held whole, so a
// reader that refuses an element stops before the rest is read.
struct CborList {
  bool from_bytes = false;
  bool indefinite = false;
  // Definite arrays: the items left. Byte strings: the bytes left of the
  // string (definite) or of its current chunk (indefinite).
  std::uint64_t remaining = 0;
  std::uint8_t byte = 0;  // byte-string lists: the element next_element found
};

// The entries of a map being read.
struct CborMapCursor {
  bool indefinite = false;
  std::uint64_t remaining = 0;
};

// Where a streaming reader gets its bytes.
class CborSource {
 public:
  virtual ~CborSource() = default;
  // Appends the next bytes of the document to `out` (at least one), or
  // returns false at its end; a source that fails ends there too and keeps
  // its failure for its owner.
  virtual bool fill(std::string& out) = 0;
  // The same into a buffer whose first `used` bytes are content and whose
  // bytes past them are room the source may write over: `used` grows by
  // what was appended, and `out` only when the room is too small. A source
  // that writes in place spares the reader a zero-filled resize per step.
  virtual bool fill_in_place(std::string& out, std::size_t& used) {
    out.resize(used);
    const bool more = fill(out);
    used = out.size();
    return more;
  }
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
  // Reads the document from `source`, which must outlive the reader.
  explicit CborReader(CborSource& source, std::uint32_t nesting_budget = kDefaultNestingBudget,
                      std::size_t scratch_size = kDefaultScratchSize);

  // --- Heads -------------------------------------------------------------
  // Looks at the next head without consuming it.
  CborResult<CborHead> peek();
  CborResult<CborHead> next();
  // Passes over any number of tags and returns the head after them.
  CborResult<CborHead> next_untagged();
  // Passes over tags and looks at the head after them.
  CborResult<CborHead> peek_untagged();

  // The whole reading state, to read an item again from where it began.
  // A streaming reader keeps the bytes from the oldest mark still held, so
  // every mark must end in reset() or release(), the latest one first.
  struct Mark {
    std::uint64_t pos;  // offsets from the document's start
    CborHead peeked;
    bool has_peeked;
    std::uint64_t peeked_end;
    std::uint64_t fault_offset;
    std::uint32_t budget;
    std::uint64_t reserved;
  };
  // The pin goes first and the mark is built last, inline: a caller keeping
  // it stores its fields where it keeps them, with no copy of a returned
  // mark read back right after its stores (a store-forwarding stall).
  [[gnu::always_inline]] Mark mark() {
    if (pins_.size() < pins_.capacity()) [[likely]] {
      pins_.push_back(base_ + pos_);
    } else {
      add_pin();
    }
    return Mark{.pos = base_ + pos_,
                .peeked = peeked_,
                .has_peeked = has_peeked_,
                .peeked_end = base_ + peeked_end_,
                .fault_offset = fault_offset_,
                .budget = budget_,
                .reserved = reserved_};
  }
  void reset(const Mark& m) {
    pos_ = static_cast<std::size_t>(m.pos - base_);
    peeked_ = m.peeked;
    has_peeked_ = m.has_peeked;
    peeked_end_ = static_cast<std::size_t>(m.peeked_end - base_);
    fault_offset_ = m.fault_offset;
    budget_ = m.budget;
    reserved_ = m.reserved;
    release(m);
  }
  // The mark is no longer needed.
  void release(const Mark&) {
    if (!pins_.empty()) pins_.pop_back();
  }

  // Offset of the next unread byte (the start of a looked-at head), from
  // the document's start.
  std::uint64_t position() const { return base_ + pos_; }
  // Bytes held and not yet read (for a reader over one buffer, all that is
  // left of the document).
  std::uint64_t remaining() const { return input_.size() - pos_; }

  // --- Nesting budget ----------------------------------------------------
  CborResult<void> enter() {
    if (budget_ == 0) [[unlikely]] return recursion_limit();
    --budget_;
    return Ok{};
  }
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
  std::uint8_t take_byte(const CborList& list) const { return list.byte; }
  // Drops what is left of a list (surplus items and the break).
  CborResult<void> finish_list(CborList& list);
  // Drops what is left of a byte-string list, passing its content through
  // without holding it, and says how many bytes it had.
  CborResult<std::uint64_t> finish_byte_list(CborList& list);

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

  // --- Exact forms --------------------------------------------------------
  // For fast paths that recognise an item in the exact form the writers
  // produce and otherwise leave it to the ordinary readers: up to n bytes
  // held from the read position (fewer only where the document ends first),
  // or none when a head has been looked at already.
  std::string_view bytes_ahead(std::size_t n) {
    if (has_peeked_) return {};
    if (input_.size() - pos_ < n) refill(n);
    // pos_ never passes the end: no checked substr on this hot path.
    return std::string_view(input_.data() + pos_, std::min(n, input_.size() - pos_));
  }
  // The longest key the key rule takes.
  std::size_t scratch_size() const { return scratch_size_; }
  // Consumes bytes that bytes_ahead showed.
  void skip_ahead(std::size_t n) { pos_ += n; }
  // Up to n bytes from document offset `at`, which a mark still held keeps
  // (or which lies ahead of the read position): bytes_ahead showed them, and
  // a refill may have moved them since.
  std::string_view held_bytes(std::uint64_t at, std::size_t n) const {
    const auto from = static_cast<std::size_t>(at - base_);
    return std::string_view(input_.data() + from, std::min(n, input_.size() - from));
  }
  // When the next item is the text `key` with a one-byte head and the key
  // rule would take it, consumes it and returns true; otherwise nothing is
  // consumed.
  bool take_text_if(std::string_view key) {
    const std::size_t n = key.size();
    if (n >= 24 || n > scratch_size_) return false;
    const std::string_view b = bytes_ahead(n + 1);
    if (b.size() != n + 1 || static_cast<unsigned char>(b[0]) != (0x60 | n) ||
        !same_bytes(b.data() + 1, key.data(), n)) {
      return false;
    }
    pos_ += n + 1;
    return true;
  }

  // When the next item is a definite text with a head of one to three bytes
  // (no tag), held whole, valid UTF-8: its content, consumed. The view lives
  // until the reader reads again. Otherwise false, nothing consumed.
  bool take_text_in_place(std::string_view& out) {
    std::string_view b = bytes_ahead(3);
    std::size_t at = 0;
    std::uint64_t n = 0;
    if (!take_definite_head(b, at, 3, n)) return false;
    if (n > b.size() - at) b = bytes_ahead(at + static_cast<std::size_t>(n));
    if (!take_text_content(b, at, n, out)) return false;
    pos_ += at;
    return true;
  }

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
  CborResult<bool> next_element_slow(CborList& list);
  // The next chunk of an indefinite byte-string list (true), or its break.
  CborResult<bool> next_byte_chunk(CborList& list);
  // Parses the head at the current position into h (its end in
  // peeked_end_); nothing is allocated on this path. Heads whose argument
  // is in the initial byte, the commonest, take the inline path.
  Fault parse_head(CborHead& h) {
    if (pos_ < input_.size()) {
      const auto initial = static_cast<std::uint8_t>(input_[pos_]);
      if ((initial & 0x1F) < 24) {
        static constexpr CborHead::Type kTypes[8] = {
            CborHead::Type::UInt,  CborHead::Type::NegInt, CborHead::Type::Bytes, CborHead::Type::Text,
            CborHead::Type::Array, CborHead::Type::Map,    CborHead::Type::Tag,   CborHead::Type::Simple};
        h.type = kTypes[initial >> 5];
        h.arg = initial & 0x1F;
        h.indefinite = false;
        h.offset = base_ + pos_;
        peeked_end_ = pos_ + 1;
        return Fault::None;
      }
    }
    return parse_long_head(h);
  }
  Fault parse_long_head(CborHead& h);
  [[gnu::cold]] static CborResult<void> recursion_limit();
  CborResult<std::string_view> take(std::uint64_t n);  // content bytes; end-of-input when short
  // Streaming: makes at least n bytes available from pos_ if the document
  // holds them; false when it ends first.
  bool refill(std::size_t n);
  // A mark's pin when the pins have no room left.
  [[gnu::noinline]] void add_pin();
  // Passes n content bytes to piece(view) in the pieces the window holds.
  template <class Piece>
  CborResult<void> take_pieces(std::uint64_t n, Piece&& piece);
  // A definite string's content: appended to `out` when given, checked as
  // UTF-8 when a text (else a syntax error at `offset`).
  CborResult<void> string_content(std::uint64_t n, bool text, std::uint64_t offset, std::string* out);
  CborResult<void> skip_string_after(const CborHead& head);
  // The magnitude of a bignum from its byte string.
  CborResult<unsigned __int128> read_bignum_magnitude(const CborHead& bytes_head);

  std::string_view input_;
  CborSource* source_ = nullptr;
  std::string window_;         // streaming: the bytes held, then room
  std::size_t window_used_ = 0;  // bytes of window_ held; input_ views them
  std::uint64_t base_ = 0;     // document offset of input_[0]
  std::vector<std::uint64_t> pins_;  // document offsets of marks held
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

inline CborResult<bool> CborReader::next_entry(CborMapCursor& map) {
  if (!map.indefinite && map.remaining > 0) {
    --map.remaining;
    return true;
  }
  return next_in_container(map.indefinite, map.remaining);
}

inline CborResult<bool> CborReader::next_element(CborList& list) {
  if (!list.from_bytes && !list.indefinite && list.remaining > 0) {
    --list.remaining;
    return true;
  }
  return next_element_slow(list);
}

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
