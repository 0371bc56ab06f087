#pragma once
// The one CBOR encoder: appends items to a growing byte buffer with definite
// lengths only, every head in its shortest form, no tags, and floats in the
// narrowest width that gives back all 64 bits. Writing into memory cannot
// fail, so nothing here returns an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

class CborWriter {
 public:
  explicit CborWriter(std::string& out) : out_(out) {}

  // A head with its argument in the shortest form.
  void head(CborMajor major, std::uint64_t arg);

  void uint(std::uint64_t v) { head(CborMajor::UInt, v); }
  // Major type 0 from zero up, major type 1 (argument -1 - v) below zero.
  void int64(std::int64_t v);
  void text(std::string_view s);
  void bytes(std::string_view b);
  void array(std::uint64_t count) { head(CborMajor::Array, count); }
  void map(std::uint64_t count) { head(CborMajor::Map, count); }
  void boolean(bool b) { out_.push_back(static_cast<char>(b ? 0xF5 : 0xF4)); }
  void null() { out_.push_back(static_cast<char>(0xF6)); }
  void float64(double d);
  // The value through `write(CborWriter&, const T&)`, or null when absent.
  template <class T, class Write>
  void optional(const std::optional<T>& v, Write&& write) {
    if (v) {
      write(*this, *v);
    } else {
      null();
    }
  }

  std::string& buffer() { return out_; }

 private:
  std::string& out_;
};

}  // namespace kestavo
