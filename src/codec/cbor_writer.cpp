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

std::size_t CborWriter::encode_long_head(char* buf, std::uint8_t m, std::uint64_t arg) {
  if (arg <= 0xFF) {
    buf[0] = static_cast<char>(m | 24);
    buf[1] = static_cast<char>(arg);
    return 2;
  }
  if (arg <= 0xFFFF) {
    buf[0] = static_cast<char>(m | 25);
    store_be(buf + 1, static_cast<std::uint16_t>(arg));
    return 3;
  }
  if (arg <= 0xFFFFFFFFu) {
    buf[0] = static_cast<char>(m | 26);
    store_be(buf + 1, static_cast<std::uint32_t>(arg));
    return 5;
  }
  buf[0] = static_cast<char>(m | 27);
  store_be(buf + 1, arg);
  return 9;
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
  std::memcpy(cur_, p, room);
  cur_ = end_;
  p += room;
  n -= room;
  flush();
  const auto size = static_cast<std::size_t>(end_ - begin_);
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

void CborWriter::close_done() {
  while (!open_.empty() && open_.back() == 0) open_.pop_back();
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
  char buf[9] = {};
  std::size_t n = 0;
  if (double_to_half_exact(d, half)) {
    buf[0] = static_cast<char>(0xF9);
    store_be(buf + 1, half);
    n = 3;
  } else if (double_to_single_exact(d, single)) {
    buf[0] = static_cast<char>(0xFA);
    store_be(buf + 1, single);
    n = 5;
  } else {
    buf[0] = static_cast<char>(0xFB);
    store_be(buf + 1, std::bit_cast<std::uint64_t>(d));
    n = 9;
  }
  item();
  put(buf, n);
}

}  // namespace kestavo
