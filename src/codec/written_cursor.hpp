#pragma once
// Reading an item in its written (canonical) form: the fast path beside the
// general CBOR readers, derived from the same descriptions.
//
// A WrittenCursor reads in a window of the reader's bytes (fetched once,
// CborReader::bytes_ahead) without a call into the reader per item, handing
// its place over and fetching again when the window runs out. Each
// primitive takes exactly a form the writers produce, and only forms the
// general rule reads the same way; otherwise it consumes nothing and returns
// false. A tag anywhere makes the fast path give up, so the tag rules live
// in the general path alone. Nesting levels count against the reader's
// budget (enter / leave): the fast path holds exactly the levels the
// general one would.
//
// The reader is left as it is until the cursor must move it (a second
// window, a delegated read, a reservation): a take of one window, the
// commonest, ends without a mark of the reader to go back to, its levels
// counted in the cursor and settled with the reader where it hands over.
//
// Codecs add `static bool take(WrittenCursor&, V& out);` beside their read
// (codec/record.hpp); a take that declines may have consumed some of the item.
// Whoever starts a take ends it: finish() on success, abandon() otherwise,
// which puts the reader back where the cursor began, so that the general
// reader reads the item from its start and words any refusal:
//
//   CborResult<V> C::read(CborReader& r) { return read_written_first<C>(r); }
//
// with C::take and C::read_general (the general reader) beside it.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "codec/cbor_exact.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/half_float.hpp"
#include "codec/json_value.hpp"

namespace kestavo {

class WrittenCursor {
 public:
  // Bytes fetched at once: a few records of the plan's tables.
  static constexpr std::size_t kView = 1024;

  explicit WrittenCursor(CborReader& r) : r_(r) {}
  WrittenCursor(const WrittenCursor&) = delete;
  WrittenCursor& operator=(const WrittenCursor&) = delete;

  CborReader& reader() { return r_; }

  // ---- Primitives ---------------------------------------------------------

  // A definite head of major type `major` (no tag), in any of its widths:
  // its argument.
  [[gnu::always_inline]] bool head(unsigned major, std::uint64_t& arg) {
    const std::string_view b = ahead(9);
    std::size_t at = 0;
    if (!take_definite_head(b, at, major, arg)) return false;
    at_ += at;
    return true;
  }
  // An unsigned integer as one head.
  [[gnu::always_inline]] bool uint(std::uint64_t& v) { return head(0, v); }

  // A pre-encoded constant key (head and bytes, RecordLayout<T>::cbor_key),
  // taken only when the reader's key scratch holds its name, as the key rule
  // requires.
  [[gnu::always_inline]] bool key(std::string_view encoded) {
    const std::size_t head = static_cast<unsigned char>(encoded[0]) == 0x78 ? 2 : 1;
    if (encoded.size() - head > r_.scratch_size()) return false;
    const std::string_view b = ahead(encoded.size());
    if (b.size() < encoded.size() || !same_bytes(b.data(), encoded.data(), encoded.size())) return false;
    at_ += encoded.size();
    return true;
  }

  // A definite text with a head of one to three bytes, whole in the window,
  // valid UTF-8: its bytes, valid until the cursor fetches again.
  [[gnu::always_inline]] bool text(std::string_view& out) {
    std::string_view b = ahead(3);
    std::size_t at = 0;
    std::uint64_t n = 0;
    if (b.empty() || static_cast<unsigned char>(b[0]) > 0x79 || !take_definite_head(b, at, 3, n)) return false;
    // At most 64 KiB with such a head.
    if (n > b.size() - at) b = ahead(at + static_cast<std::size_t>(n));
    if (!take_text_content(b, at, n, out)) return false;
    at_ += at;
    return true;
  }

  // The index of the name among `names` that stands next as a text with a
  // one-byte head, within the key scratch; kNoVariant otherwise.
  [[gnu::always_inline]] std::size_t variant(std::span<const std::string_view> names) {
    std::string_view b = ahead(1);
    if (b.empty()) return kNoVariant;
    const auto initial = static_cast<unsigned char>(b[0]);
    if (initial < 0x60 || initial >= 0x78) return kNoVariant;
    const std::size_t n = initial - 0x60u;
    if (n > r_.scratch_size()) return kNoVariant;
    b = ahead(n + 1);
    if (b.size() <= n) return kNoVariant;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].size() == n && same_bytes(b.data() + 1, names[i].data(), n)) {
        at_ += n + 1;
        return i;
      }
    }
    return kNoVariant;
  }
  static constexpr std::size_t kNoVariant = static_cast<std::size_t>(-1);
  // The same as an enumerator (or an index) of type E.
  template <class E>
  bool name(std::span<const std::string_view> names, E& out) {
    const std::size_t i = variant(names);
    if (i == kNoVariant) return false;
    out = static_cast<E>(i);
    return true;
  }

  // A null or undefined, as one byte: an absent value.
  [[gnu::always_inline]] bool absent() {
    const std::string_view b = ahead(1);
    if (b.empty()) return false;
    const auto initial = static_cast<unsigned char>(b[0]);
    if (initial != 0xF6 && initial != 0xF7) return false;
    ++at_;
    return true;
  }

  // An optional JSON value that is absent (null or undefined), an unsigned
  // integer or a float, each as one head: taken as OptionalJsonValueCodec
  // reads it (a float that is not finite reads as absent).
  bool optional_number(std::optional<JsonValue>& out) {
    const std::string_view b = ahead(9);
    if (b.empty()) return false;
    const auto initial = static_cast<unsigned char>(b[0]);
    if (initial == 0xF6 || initial == 0xF7) {
      out.reset();
      ++at_;
      return true;
    }
    std::size_t at = 0;
    std::uint64_t bits = 0;
    if (initial < 0xF9 || initial > 0xFB) {
      if (!take_definite_head(b, at, 0, bits)) return false;
      out = JsonValue(bits);
      at_ += at;
      return true;
    }
    const std::size_t len = std::size_t{1} << (initial - 0xF8);
    if (b.size() - 1 < len) return false;
    for (std::size_t i = 1; i <= len; ++i) bits = (bits << 8) | static_cast<unsigned char>(b[i]);
    const double d = initial == 0xF9   ? half_to_double(static_cast<std::uint16_t>(bits))
                     : initial == 0xFA ? single_to_double(static_cast<std::uint32_t>(bits))
                                       : std::bit_cast<double>(bits);
    if (std::isfinite(d)) {
      out = JsonValue(d);
    } else {
      out.reset();
    }
    at_ += 1 + len;
    return true;
  }

  // Entering and leaving an array or map: a level of the reader's budget.
  [[gnu::always_inline]] bool enter() {
    if (static_cast<std::int64_t>(r_.budget_left()) - levels_ <= 0) return false;
    ++levels_;
    return true;
  }
  void leave() { --levels_; }

  // Elements to reserve for a declared count, from the reader's budget.
  std::size_t reserve_hint(std::uint64_t declared, std::size_t element_size) {
    touch();
    return r_.reserve_hint(declared, element_size);
  }

  // The bytes from the cursor's place, at least n of them unless the
  // document ends first, and a way to take some of them (forms read by hand).
  [[gnu::always_inline]] std::string_view view(std::size_t n = 1) { return ahead(n); }
  void advance(std::size_t n) { at_ += n; }
  // A view's place in the document (an offset), and the bytes at a place:
  // what a view showed can be seen again after the window has moved on, since
  // the reader keeps every byte from the cursor's start while it lives.
  [[gnu::always_inline]] std::uint64_t place(std::string_view v) const {
    return window_at_ + static_cast<std::uint64_t>(v.data() - b_.data());
  }
  std::string_view at(std::uint64_t place, std::size_t n) const { return r_.held_bytes(place, n); }

  // Hands what was taken to the reader, for a read of its own; the cursor
  // fetches again before it takes more.
  CborReader& sync() {
    touch();
    settle_levels();
    r_.skip_ahead(at_);
    b_ = {};
    at_ = 0;
    ended_ = false;
    return r_;
  }

  // The value next read by codec C's general reader (a codec without a
  // take); false when that read refuses it.
  template <class C, class V>
  bool delegate(V& out) {
    auto read = C::read(sync());
    if (!read.ok()) return false;
    out = std::move(read).value();
    return true;
  }

  // ---- Ends -----------------------------------------------------------------

  // The item is taken: the reader continues after it.
  void finish() {
    settle_levels();
    r_.skip_ahead(at_);
    at_ = 0;
    b_ = {};
    if (marked_) r_.release(mark_);
    marked_ = false;
  }
  // The item is not taken: the reader is back where the cursor began.
  void abandon() {
    // Unmarked, the reader was never moved.
    if (marked_) r_.reset(mark_);
    marked_ = false;
    levels_ = 0;
    at_ = 0;
    b_ = {};
    ended_ = false;
  }

 private:
  // The bytes from the cursor's place: at least n unless the document ends
  // first.
  [[gnu::always_inline]] std::string_view ahead(std::size_t n) {
    if (b_.size() - at_ < n && !ended_) fetch(n);
    return std::string_view(b_.data() + at_, b_.size() - at_);
  }
  [[gnu::noinline]] void fetch(std::size_t n) {
    // The reader keeps every byte from the cursor's start (place): it is
    // marked before it is first moved past them.
    if (at_ > 0) sync();
    const std::size_t want = n > kView ? n : kView;
    window_at_ = r_.position();
    b_ = r_.bytes_ahead(want);
    at_ = 0;
    ended_ = b_.size() < want;
  }
  // The levels entered and left since the reader last saw them, applied to
  // its budget.
  void settle_levels() {
    for (; levels_ > 0; --levels_) (void)r_.enter();
    for (; levels_ < 0; ++levels_) r_.leave();
  }
  // Before the cursor first changes the reader: the place to go back to.
  [[gnu::always_inline]] void touch() {
    if (!marked_) {
      mark_ = r_.mark();
      marked_ = true;
    }
  }

  CborReader& r_;
  std::string_view b_;
  std::uint64_t window_at_ = 0;  // the document offset of b_
  std::size_t at_ = 0;
  bool ended_ = false;
  std::int64_t levels_ = 0;  // net levels entered, not yet applied to the reader
  bool marked_ = false;
  CborReader::Mark mark_{};  // while marked_
};

// An item of codec C in its written form, taken whole; nullopt, with the
// reader where it was, for any other form.
template <class C, class V = typename C::value_type>
std::optional<V> take_written(CborReader& r) {
  WrittenCursor c(r);
  std::optional<V> out(std::in_place);
  if (C::take(c, *out)) {
    c.finish();
    return out;
  }
  c.abandon();
  return std::nullopt;
}

// The index of the name among `names` that stands next as written
// (WrittenCursor::variant), taken; kNoVariant with nothing consumed.
inline std::size_t take_written_name(CborReader& r, std::span<const std::string_view> names) {
  WrittenCursor c(r);
  const std::size_t i = c.variant(names);
  if (i == WrittenCursor::kNoVariant) {
    c.abandon();
  } else {
    c.finish();
  }
  return i;
}

// C's reader: the written form first, else C's general reader.
template <class C>
CborResult<typename C::value_type> read_written_first(CborReader& r) {
  if (std::optional<typename C::value_type> v = take_written<C>(r)) return std::move(*v);
  return C::read_general(r);
}

}  // namespace kestavo
