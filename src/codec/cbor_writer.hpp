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
  explicit CborWriter(std::string& out) : out_(&out) {}
  // Gathers the bytes in `buffer` and hands them to `sink` whenever it is
  // full; flush() hands over the rest.
  CborWriter(CborSink& sink, std::span<char> buffer)
      : sink_(&sink), begin_(buffer.data()), cur_(buffer.data()), end_(buffer.data() + buffer.size()) {}
  CborWriter(const CborWriter&) = delete;
  CborWriter& operator=(const CborWriter&) = delete;

  // A head with its argument in the shortest form.
  void head(CborMajor major, std::uint64_t arg) {
    char buf[9] = {};
    const std::size_t n = encode_head(buf, major, arg);
    if (major == CborMajor::Array || major == CborMajor::Map) {
      open(major == CborMajor::Map ? 2 * arg : arg, major == CborMajor::Map && arg > (~std::uint64_t{0} >> 1));
    } else if (major != CborMajor::Tag) {
      item();
    }
    put(buf, n);
  }

  void uint(std::uint64_t v) { head(CborMajor::UInt, v); }
  // Major type 0 from zero up, major type 1 (argument -1 - v) below zero.
  void int64(std::int64_t v);
  void text(std::string_view s) { string(CborMajor::Text, s); }
  void bytes(std::string_view b) { string(CborMajor::Bytes, b); }
  // A text item already encoded, head and bytes (such as a field name).
  void encoded_text(std::string_view item_bytes) {
    item();
    if (static_cast<std::size_t>(end_ - cur_) >= item_bytes.size()) {
      std::memcpy(cur_, item_bytes.data(), item_bytes.size());
      cur_ += item_bytes.size();
    } else {
      put_slow(item_bytes.data(), item_bytes.size());
    }
  }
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

  // Hands what the buffer holds to the sink (nothing to do for a string).
  void flush();
  // The most arrays and maps open at once so far (an empty one counts while
  // its head is written).
  std::uint64_t max_depth() const { return deepest_; }

 private:
  static std::size_t encode_head(char* buf, CborMajor major, std::uint64_t arg) {
    const auto m = static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
    if (arg < 24) {
      buf[0] = static_cast<char>(m | arg);
      return 1;
    }
    return encode_long_head(buf, m, arg);
  }
  static std::size_t encode_long_head(char* buf, std::uint8_t m, std::uint64_t arg);
  void string(CborMajor major, std::string_view s) {
    char buf[9] = {};
    const std::size_t n = encode_head(buf, major, s.size());
    item();
    if (static_cast<std::size_t>(end_ - cur_) >= 9 + s.size()) {
      std::memcpy(cur_, buf, 9);  // the buffer has room for the whole word
      std::memcpy(cur_ + n, s.data(), s.size());
      cur_ += n + s.size();
    } else {
      put_slow(buf, n);
      put_slow(s.data(), s.size());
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
  // p holds 9 bytes of which n are put.
  void put(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) >= 9) {
      std::memcpy(cur_, p, 9);
      cur_ += n;
    } else {
      put_slow(p, n);
    }
  }
  void put_slow(const char* p, std::size_t n);
  // One item (not a tag) of the container open innermost.
  void item() {
    if (!open_.empty() && --open_.back() == 0) close_done();
  }
  void open(std::uint64_t items, bool saturate) {
    // The container is an item of its parent, which stays open (even at
    // zero items left) until this one closes.
    if (!open_.empty()) --open_.back();
    open_.push_back(saturate ? ~std::uint64_t{0} : items);
    if (open_.size() > deepest_) deepest_ = open_.size();
    if (items == 0) close_done();
  }
  void close_done();

  std::string* out_ = nullptr;
  CborSink* sink_ = nullptr;
  char* begin_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::vector<std::uint64_t> open_;  // items left in each open container
  std::uint64_t deepest_ = 0;
};

}  // namespace kestavo
