/*
 * Holds the encoder's out-of-line parts: the slow paths taken when the buffer lacks room, growth
 * of the open-container stack, flushing to the sink, and signed-integer and float encoding. The
 * inline fast paths fall back to put_slow. In string mode, put_slow appends to the string;
 * otherwise it fills the fixed buffer and spills it to the sink.
 */
#include "codec/cbor_writer.hpp"

#include <bit>

#include "codec/half_float.hpp"

namespace kestavo {

namespace {
// v at p, most significant byte first.
template <class U>
void store_be(char* p, U v) {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof v == 2) v = __builtin_bswap16(v);
    if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof v == 8) v = __builtin_bswap64(v);
  }
  std::memcpy(p, &v, sizeof v);
}
}  // namespace

void CborWriter::put_head_slow(std::uint8_t m, std::uint64_t arg) {
  char buf[9];
  put_slow(buf, store_head(buf, m, arg));
}

void CborWriter::grow_open() {
  const std::size_t at = depth();
  open_.resize(open_.size() * 2);
  // top_ is recomputed from its depth because resize may move the storage.
  top_ = open_.data() + at;
}

void CborWriter::put_slow(const char* p, std::size_t n) {
  if (out_ != nullptr) {
    out_->append(p, n);
    return;
  }
  const auto room = static_cast<std::size_t>(end_ - cur_);
  if (n <= room) {
    std::memcpy(cur_, p, n);
    cur_ += n;
    return;
  }
  // The buffer is filled to its end before flushing, so the sink receives full buffers.
  std::memcpy(cur_, p, room);
  cur_ = end_;
  p += room;
  n -= room;
  flush();
  const auto size = static_cast<std::size_t>(end_ - begin_);
  // If the remainder is at least a whole buffer, it goes straight to the sink instead of being
  // copied.
  if (n >= size) {
    // Longer than the buffer: straight to the sink.
    sink_->consume(std::string_view(p, n));
    return;
  }
  std::memcpy(cur_, p, n);
  cur_ += n;
}

void CborWriter::flush() {
  if (sink_ == nullptr || cur_ == begin_) return;
  sink_->consume(std::string_view(begin_, static_cast<std::size_t>(cur_ - begin_)));
  cur_ = begin_;
}

void CborWriter::int64(std::int64_t v) {
  if (v >= 0) {
    head(CborMajor::UInt, static_cast<std::uint64_t>(v));
  } else {
    // -1 - v never overflows for negative v.
    head(CborMajor::NegInt, static_cast<std::uint64_t>(-(v + 1)));
  }
}

void CborWriter::float64(double d) {
  std::uint16_t half = 0;
  std::uint32_t single = 0;
  char buf[9];
  // In string mode cur_ and end_ are both null, so the room is zero and the local buffer is used.
  char* p = static_cast<std::size_t>(end_ - cur_) >= 9 ? cur_ : buf;
  std::size_t n = 0;
  // The narrowest width that round-trips exactly is chosen; for example, 1.5 fits a half and takes
  // 3 bytes.
  if (double_to_half_exact(d, half)) {
    p[0] = static_cast<char>(0xF9);
    store_be(p + 1, half);
    n = 3;
  } else if (double_to_single_exact(d, single)) {
    p[0] = static_cast<char>(0xFA);
    store_be(p + 1, single);
    n = 5;
  } else {
    p[0] = static_cast<char>(0xFB);
    store_be(p + 1, std::bit_cast<std::uint64_t>(d));
    n = 9;
  }
  item();
  if (p == cur_) {
    cur_ += n;
  } else {
    put_slow(buf, n);
  }
}

}  // namespace kestavo
