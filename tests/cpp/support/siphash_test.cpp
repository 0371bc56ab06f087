/*
 * Checks SipHasher13 against fixed hashes for a keyed empty message and several zero-key inputs,
 * and checks that splitting the input across writes, or feeding it through write_u64 and write_u8,
 * gives the same hash as one write.
 */
#include "support/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kestavo {
namespace {

// Both keys default to zero, matching a default-built SipHasher13.
std::uint64_t hash_bytes(const std::string& bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
  SipHasher13 h(k0, k1);
  h.write(bytes);
  return h.finish();
}

TEST(SipHasher13, KeyedEmptyMessage) {
  // Key bytes 00..0f, empty message: dc c4 0f 05 58 01 ac ab (little-endian).
  EXPECT_EQ(hash_bytes("", 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL), 0xabac0158050fc4dcULL);
}

TEST(SipHasher13, ZeroKeyValues) {
  // Cross-checked with an independent implementation.
  EXPECT_EQ(hash_bytes(""), 0xd1fba762150c532cULL);
  EXPECT_EQ(hash_bytes("a"), 0x407448d2b89b1813ULL);
  EXPECT_EQ(hash_bytes("abcdefgh"), 0x3f7b849c0b8e35eaULL);
  EXPECT_EQ(hash_bytes("abcdefghi"), 0xf89b34a3d11eb6e5ULL);
  std::string ramp;
  for (int i = 0; i < 15; ++i) ramp.push_back(static_cast<char>(i));
  EXPECT_EQ(hash_bytes(ramp), 0xf30eb725bb91c9eaULL);
}

TEST(SipHasher13, PiecewiseFeedingEqualsOneWrite) {
  const std::string text = "Root.plant::x and more bytes";
  // Every cut, including the two that leave one half empty.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SipHasher13 h;
    h.write(text.substr(0, cut));
    h.write(text.substr(cut));
    EXPECT_EQ(h.finish(), hash_bytes(text)) << cut;
  }
  SipHasher13 a;
  // write_u64 feeds its value as eight little-endian bytes, so this matches the bytes 08 down to
  // 01 followed by FF.
  a.write_u64(0x0102030405060708ULL);
  a.write_u8(0xFF);
  EXPECT_EQ(a.finish(), hash_bytes(std::string("\x08\x07\x06\x05\x04\x03\x02\x01\xff", 9)));
}

}  // namespace
}  // namespace kestavo
