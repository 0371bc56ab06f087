#pragma once
// A run of items read in the exact forms the writers give them over one view
// of a reader's window, for fast paths over many small records: the view is
// fetched once and each piece checked in it, without a call into the reader
// per piece. Where the view ends or holds something else, the piece goes to
// the reader's own exact readers, which decide as they always do; what was
// taken from the view is handed to the reader first (sync). Every piece
// takes exactly what the matching reader call would, or nothing.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "codec/cbor_exact.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_record.hpp"
#include "codec/half_float.hpp"
#include "codec/json_value.hpp"

namespace kestavo {

class WrittenRun {
 public:
  // Bytes looked at in one view: a few records of the plan's tables.
  static constexpr std::size_t kView = 1024;

  explicit WrittenRun(CborReader& r) : r_(r) {}

  // Hands what was taken to the reader: from here on the reader reads, and
  // the run looks again before it takes more.
  [[gnu::always_inline]] CborReader& sync() {
    r_.skip_ahead(at_);
    b_ = {};
    at_ = 0;
    stale_ = true;
    return r_;
  }

  // As CborReader::take_text_if.
  [[gnu::always_inline]] bool key(std::string_view k) {
    look();
    const std::size_t n = k.size();
    if (b_.size() - at_ > n) {
      if (n >= 24 || n > r_.scratch_size() || static_cast<unsigned char>(b_[at_]) != (0x60 | n) ||
          !same_bytes(b_.data() + at_ + 1, k.data(), n)) {
        return false;
      }
      at_ += n + 1;
      return true;
    }
    return key_by_reader(k);
  }

  // As CborReader::take_text_in_place; the view lives until the run or the
  // reader reads again.
  [[gnu::always_inline]] bool text(std::string_view& out) {
    look();
    std::size_t at = at_;
    std::uint64_t n = 0;
    // Heads of one to three bytes, as the reader takes in place.
    if (at < b_.size() && static_cast<unsigned char>(b_[at]) <= 0x79 && take_definite_head(b_, at, 3, n) &&
        take_text_content(b_, at, n, out)) {
      at_ = at;
      return true;
    }
    return text_by_reader(out);
  }

  // As take_written_variant: the index of the name among `names` standing
  // next as a text with a one-byte head, or kNoField.
  [[gnu::always_inline]] std::size_t variant(std::span<const std::string_view> names) {
    look();
    if (at_ == b_.size()) return take_written_variant(sync(), names);
    const auto initial = static_cast<unsigned char>(b_[at_]);
    if (initial < 0x60 || initial >= 0x78) return kNoField;
    const std::size_t n = initial - 0x60u;
    if (n > r_.scratch_size()) return kNoField;
    if (b_.size() - at_ <= n) return take_written_variant(sync(), names);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].size() == n && same_bytes(b_.data() + at_ + 1, names[i].data(), n)) {
        at_ += n + 1;
        return i;
      }
    }
    return kNoField;
  }

  // A null or undefined as one byte, taken; false (nothing taken) for any
  // other byte or where the view ends.
  [[gnu::always_inline]] bool absent() {
    look();
    if (at_ < b_.size()) {
      const auto initial = static_cast<unsigned char>(b_[at_]);
      if (initial == 0xF6 || initial == 0xF7) {
        ++at_;
        return true;
      }
    }
    return false;
  }

  // An optional JSON value that is absent (null or undefined), an unsigned
  // integer or a float, each as one head: taken as OptionalJsonValueCodec
  // reads it (a float that is not finite reads as absent). False, nothing
  // taken, for anything else or where the view ends.
  bool optional_number(std::optional<JsonValue>& out) {
    look();
    if (at_ >= b_.size()) return false;
    const auto initial = static_cast<unsigned char>(b_[at_]);
    if (initial == 0xF6 || initial == 0xF7) {
      out.reset();
      ++at_;
      return true;
    }
    std::size_t at = at_;
    std::uint64_t bits = 0;
    if (initial < 0xF9 || initial > 0xFB) {
      if (!take_uint_head(b_, at, bits)) return false;
      out = JsonValue(bits);
      at_ = at;
      return true;
    }
    ++at;
    const std::size_t len = std::size_t{1} << (initial - 0xF8);
    if (b_.size() - at < len) return false;
    for (std::size_t i = 0; i < len; ++i) bits = (bits << 8) | static_cast<unsigned char>(b_[at + i]);
    const double d = initial == 0xF9   ? half_to_double(static_cast<std::uint16_t>(bits))
                     : initial == 0xFA ? single_to_double(static_cast<std::uint32_t>(bits))
                                       : std::bit_cast<double>(bits);
    if (std::isfinite(d)) {
      out = JsonValue(d);
    } else {
      out.reset();
    }
    at_ = at + len;
    return true;
  }

  // The bytes left in the view, at least n of them unless the document
  // ends first, and a way to take some of them.
  [[gnu::always_inline]] std::string_view view(std::size_t n = 1) {
    look();
    if (b_.size() - at_ < n) {
      sync();
      look();
    }
    return std::string_view(b_.data() + at_, b_.size() - at_);
  }
  void advance(std::size_t n) { at_ += n; }

 private:
  [[gnu::noinline]] bool key_by_reader(std::string_view k) { return sync().take_text_if(k); }
  [[gnu::noinline]] bool text_by_reader(std::string_view& out) { return sync().take_text_in_place(out); }
  [[gnu::always_inline]] void look() {
    if (stale_) fetch();
  }
  [[gnu::noinline]] void fetch() {
    b_ = r_.bytes_ahead(kView);
    at_ = 0;
    stale_ = false;
  }
  CborReader& r_;
  std::string_view b_;
  std::size_t at_ = 0;
  bool stale_ = true;
};

}  // namespace kestavo
