#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), fed
// incrementally. Stable across runs and platforms.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestavo {

class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t byte) { write(&byte, 1); }
  // Eight bytes, little-endian.
  void write_u64(std::uint64_t value);

  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;   // pending bytes, little-endian
  std::size_t ntail_ = 0;    // how many are pending
  std::uint64_t length_ = 0; // bytes fed in all
};

}  // namespace kestavo
