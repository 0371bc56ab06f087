#pragma once
// The one CBOR encoder: appends items to a byte buffer with definite
// lengths only, every head in its shortest form, no tags, and floats in the
// narrowest width that gives back all 64 bits. Writing into memory cannot
// fail, so nothing here returns an error.
//
// The bytes go either straight to a string, or through a fixed buffer to a
// sink in large steps (a compressor), so that a large document is never
// held whole. Either way the writer counts the most arrays and maps open at
// once, as a reader's nesting budget counts them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/write_optional.hpp"

namespace kestavo {

enum class CborMajor : std::uint8_t {
  UInt = 0,
  NegInt = 1,
  Bytes = 2,
  Text = 3,
  Array = 4,
  Map = 5,
  Tag = 6,
  Simple = 7,
};

// Where a buffered writer's bytes go, one full buffer (or one long string)
// at a time.
class CborSink {
 public:
  virtual ~CborSink() = default;
  virtual void consume(std::string_view bytes) = 0;
};

class CborWriter {
 public:
  // Appends to `out` as each item is written.
  explicit CborWriter(std::string& out) : out_(&out) { init_open(); }
  // Gathers the bytes in `buffer` and hands them to `sink` whenever it is
  // full; flush() hands over the rest.
  CborWriter(CborSink& sink, std::span<char> buffer)
      : sink_(&sink), begin_(buffer.data()), cur_(buffer.data()), end_(buffer.data() + buffer.size()) {
    init_open();
  }
  CborWriter(const CborWriter&) = delete;
  CborWriter& operator=(const CborWriter&) = delete;

  // A head with its argument in the shortest form.
  void head(CborMajor major, std::uint64_t arg) {
    if (major == CborMajor::Array || major == CborMajor::Map) {
      open(major == CborMajor::Map ? 2 * arg : arg, major == CborMajor::Map && arg > (~std::uint64_t{0} >> 1));
    } else if (major != CborMajor::Tag) {
      item();
    }
    put_head(major_bits(major), arg);
  }

  void uint(std::uint64_t v) {
    item();
    put_head(0, v);
  }
  // Major type 0 from zero up, major type 1 (argument -1 - v) below zero.
  void int64(std::int64_t v);
  void text(std::string_view s) { string(CborMajor::Text, s); }
  void bytes(std::string_view b) { string(CborMajor::Bytes, b); }
  // A record's map of `entries` entries, each a key written with
  // record_key() or record_key_text() and then its value: the keys go
  // uncounted and the map closes at its last value, as it would if they
  // were counted.
  void begin_record(std::uint64_t entries) {
    open(entries, false);
    put_head(major_bits(CborMajor::Map), entries);
  }
  [[gnu::always_inline]] void record_key(std::string_view item_bytes) { put(item_bytes.data(), item_bytes.size()); }
  void record_key_text(std::string_view s) { put_string(CborMajor::Text, s); }
  void array(std::uint64_t count) { head(CborMajor::Array, count); }
  void map(std::uint64_t count) { head(CborMajor::Map, count); }
  void boolean(bool b) { simple_byte(static_cast<char>(b ? 0xF5 : 0xF4)); }
  void null() { simple_byte(static_cast<char>(0xF6)); }
  void float64(double d);
  // The value through `write(CborWriter&, const T&)`, or null when absent.
  template <class T, class Write>
  void optional(const std::optional<T>& v, Write&& write) {
    write_optional(*this, v, write);
  }

  // A map or array of `count` items, none of them an array or map, whose
  // bytes the caller puts next with put_counted_*: counted as one item,
  // one level deeper than the container it stands in.
  void begin_flat(CborMajor major, std::uint64_t count) {
    note_depth(depth() + 1);
    item();
    put_head(major_bits(major), count);
  }
  // Bytes or an unsigned integer inside a container begun with begin_flat
  // (already counted).
  [[gnu::always_inline]] void put_counted_bytes(std::string_view b) { put(b.data(), b.size()); }
  void put_counted_uint(std::uint64_t v) { put_head(0, v); }

  // Hands what the buffer holds to the sink (nothing to do for a string).
  void flush();
  // The most arrays and maps open at once so far (an empty one counts while
  // its head is written).
  std::uint64_t max_depth() const { return deepest_; }

 private:
  static constexpr std::uint8_t major_bits(CborMajor major) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
  }
  // The head at p, written as its initial byte and one 8-byte store of the
  // big-endian argument (p has room for 9 bytes); its length.
  static std::size_t store_head(char* p, std::uint8_t m, std::uint64_t arg) {
    if (arg < 24) {
      *p = static_cast<char>(m | arg);
      return 1;
    }
    // 2^k bytes of argument: the initial byte's low bits are 24 + k.
    const unsigned k = arg <= 0xFF ? 0 : arg <= 0xFFFF ? 1 : arg <= 0xFFFFFFFFu ? 2 : 3;
    const unsigned len = 1u << k;
    *p = static_cast<char>(m | (24 + k));
    std::uint64_t word = arg << (64 - 8 * len);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(p + 1, &word, 8);
    return 1 + len;
  }
  void put_head(std::uint8_t m, std::uint64_t arg) {
    if (static_cast<std::size_t>(end_ - cur_) >= 9) [[likely]] {
      cur_ += store_head(cur_, m, arg);
    } else {
      put_head_slow(m, arg);
    }
  }
  void put_head_slow(std::uint8_t m, std::uint64_t arg);
  void string(CborMajor major, std::string_view s) {
    item();
    put_string(major, s);
  }
  void put_string(CborMajor major, std::string_view s) {
    if (static_cast<std::size_t>(end_ - cur_) >= 9 + s.size()) [[likely]] {
      cur_ += store_head(cur_, major_bits(major), s.size());
      copy_short_or_long(cur_, s.data(), s.size());
      cur_ += s.size();
    } else {
      put_head_slow(major_bits(major), s.size());
      put_slow(s.data(), s.size());
    }
  }
  // Most texts are names of a few bytes: copied with two overlapping loads
  // and stores rather than through a call.
  static void copy_short_or_long(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else {
      std::memcpy(to, from, n);
    }
  }
  void simple_byte(char c) {
    item();
    if (cur_ != end_) {
      *cur_++ = c;
    } else {
      put_slow(&c, 1);
    }
  }
  [[gnu::always_inline]] void put(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) >= n) [[likely]] {
      std::memcpy(cur_, p, n);
      cur_ += n;
    } else {
      put_slow(p, n);
    }
  }
  void put_slow(const char* p, std::size_t n);

  // Items left in each open container, innermost at top_. The bottom entry
  // stands for the document itself and never runs out, so that no step asks
  // whether anything is open.
  std::uint64_t depth() const { return static_cast<std::uint64_t>(top_ - open_.data()); }
  void note_depth(std::uint64_t d) {
    if (d > deepest_) deepest_ = d;
  }
  void init_open() {
    open_.resize(32);
    open_[0] = ~std::uint64_t{0};
    top_ = open_.data();
  }
  // One item (not a tag) of the container open innermost.
  void item() {
    if (--*top_ == 0) close_done();
  }
  void open(std::uint64_t items, bool saturate) {
    // The container is an item of its parent, which stays open (even at
    // zero items left) until this one closes.
    --*top_;
    if (top_ + 1 == open_.data() + open_.size()) grow_open();
    *++top_ = saturate ? ~std::uint64_t{0} : items;
    note_depth(depth());
    if (items == 0) close_done();
  }
  void close_done() {
    while (*top_ == 0) --top_;
  }
  void grow_open();

  std::string* out_ = nullptr;
  CborSink* sink_ = nullptr;
  char* begin_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::vector<std::uint64_t> open_;
  std::uint64_t* top_ = nullptr;
  std::uint64_t deepest_ = 0;
};

}  // namespace kestavo
