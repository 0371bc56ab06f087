#pragma once
// Exact conversions between double precision and the two narrower IEEE 754
// binary formats that CBOR carries (half: 5 exponent bits, 10 fraction bits;
// single: 8 and 23). The encoder writes a float in the narrowest format that
// gives back all 64 bits, so narrowing here never rounds: it either succeeds
// exactly or says no.

#include <cstdint>

namespace kestavo {

// The half-precision bits of a double, when the double (its 64 bits,
// signed zeros, infinities and NaN payloads included) is exactly
// representable; false otherwise.
bool double_to_half_exact(double value, std::uint16_t& out);
// Likewise for single precision.
bool double_to_single_exact(double value, std::uint32_t& out);

// Exact widenings; NaN payloads are kept bit for bit (no quieting).
double half_to_double(std::uint16_t bits);
double single_to_double(std::uint32_t bits);

}  // namespace kestavo
