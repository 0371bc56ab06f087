/*
 * Converts between doubles and narrower IEEE binary formats by moving sign, exponent and fraction
 * bits, with the exponent and fraction widths passed in, so one pair of helpers serves both half
 * (5, 10) and single (8, 23). narrow_exact returns false whenever a set bit would be dropped or
 * the exponent cannot be expressed, and widen loses no bits.
 */
#include "codec/half_float.hpp"

#include <bit>

namespace kestavo {
namespace {

constexpr int kDoubleFraction = 52;
constexpr std::uint64_t kDoubleFractionMask = (std::uint64_t{1} << kDoubleFraction) - 1;
constexpr int kDoubleBias = 1023;

// Narrows the bits of a double to a binary format with `exp_bits` exponent
// and `frac_bits` fraction bits, if that loses nothing.
bool narrow_exact(std::uint64_t bits, int exp_bits, int frac_bits, std::uint64_t& out) {
  const std::uint64_t sign = bits >> 63;
  const int exp = static_cast<int>((bits >> kDoubleFraction) & 0x7FF);
  const std::uint64_t frac = bits & kDoubleFractionMask;
  const int shift = kDoubleFraction - frac_bits;
  const std::uint64_t dropped_mask = (std::uint64_t{1} << shift) - 1;
  const int bias = (1 << (exp_bits - 1)) - 1;
  const std::uint64_t max_exp = (std::uint64_t{1} << exp_bits) - 1;
  const std::uint64_t sign_bit = sign << (exp_bits + frac_bits);

  if (exp == 0x7FF) {  // infinity or NaN: the payload must survive
    // A set NaN payload bit in the dropped low part would be lost, so such a NaN is refused;
    // infinity has a zero fraction and always passes.
    if ((frac & dropped_mask) != 0) return false;
    out = sign_bit | (max_exp << frac_bits) | (frac >> shift);
    return true;
  }
  if (exp == 0) {
    if (frac != 0) return false;  // double subnormals are far below both formats
    out = sign_bit;
    return true;
  }
  const int e = exp - kDoubleBias;
  // For half, bias is 15, so normal exponents run from -14 to 15; shift is 42, and any set bit
  // among the low 42 fraction bits refuses.
  if (e >= 1 - bias && e <= bias) {  // normal in the target
    if ((frac & dropped_mask) != 0) return false;
    out = sign_bit | (static_cast<std::uint64_t>(e + bias) << frac_bits) | (frac >> shift);
    return true;
  }
  // Subnormal in the target: value = m * 2^(1 - bias - frac_bits), 0 < m < 2^frac_bits.
  const int min_sub_exp = 1 - bias - frac_bits;
  if (e < 1 - bias && e >= min_sub_exp) {
    const std::uint64_t full = (std::uint64_t{1} << kDoubleFraction) | frac;
    // For half, the smallest subnormal 2^-24 has e = -24 and min_sub_exp = 1 - 15 - 10 = -24, so
    // right = 52 and the shifted significand is 1.
    const int right = kDoubleFraction + min_sub_exp - e;  // in [shift + 1, 52]
    if ((full & ((std::uint64_t{1} << right) - 1)) != 0) return false;
    out = sign_bit | (full >> right);
    return true;
  }
  return false;
}

double widen(std::uint64_t bits, int exp_bits, int frac_bits) {
  const std::uint64_t sign = (bits >> (exp_bits + frac_bits)) & 1;
  const std::uint64_t max_exp = (std::uint64_t{1} << exp_bits) - 1;
  const std::uint64_t exp = (bits >> frac_bits) & max_exp;
  std::uint64_t frac = bits & ((std::uint64_t{1} << frac_bits) - 1);
  const int bias = (1 << (exp_bits - 1)) - 1;
  const int shift = kDoubleFraction - frac_bits;
  std::uint64_t out_exp;
  if (exp == max_exp) {
    out_exp = 0x7FF;
  } else if (exp == 0) {
    if (frac == 0) {
      out_exp = 0;
    } else {
      // Normalise the subnormal: shift the leading one into the hidden bit.
      int e = 1 - bias;
      // frac is nonzero here, so the loop ends; for half frac = 1 it shifts ten times, giving e =
      // -24, and the mask below then clears the hidden bit.
      while ((frac & (std::uint64_t{1} << frac_bits)) == 0) {
        frac <<= 1;
        --e;
      }
      frac &= (std::uint64_t{1} << frac_bits) - 1;
      out_exp = static_cast<std::uint64_t>(e + kDoubleBias);
    }
  } else {
    out_exp = static_cast<std::uint64_t>(static_cast<int>(exp) - bias + kDoubleBias);
  }
  // The narrow fraction lands in the top of the 52-bit double fraction, shifted left by 52 -
  // frac_bits.
  return std::bit_cast<double>((sign << 63) | (out_exp << kDoubleFraction) | (frac << shift));
}

}  // namespace

bool double_to_half_exact(double value, std::uint16_t& out) {
  std::uint64_t bits = 0;
  if (!narrow_exact(std::bit_cast<std::uint64_t>(value), 5, 10, bits)) return false;
  out = static_cast<std::uint16_t>(bits);
  return true;
}

bool double_to_single_exact(double value, std::uint32_t& out) {
  std::uint64_t bits = 0;
  if (!narrow_exact(std::bit_cast<std::uint64_t>(value), 8, 23, bits)) return false;
  out = static_cast<std::uint32_t>(bits);
  return true;
}

double half_to_double(std::uint16_t bits) { return widen(bits, 5, 10); }
double single_to_double(std::uint32_t bits) { return widen(bits, 8, 23); }

}  // namespace kestavo
