#pragma once
// Element counts and interval ends of layout entries, exact for any stored
// values: r * c of two 64-bit sizes, and a 64-bit start plus such a count,
// both fit in 128 bits. Restored plans are not checked, so views must never
// wrap where the compiler would have refused.

#include <cstdint>
#include <string>

#include "model/types.hpp"

namespace kestavo {

using ExactCount = unsigned __int128;

// Scalar 1, Vector(n) n, Matrix(r, c) r * c.
ExactCount exact_element_count(const Dimension& dim);

// start + exact_element_count(dim).
ExactCount exact_end(std::uint64_t start, const Dimension& dim);

// Decimal text.
std::string exact_count_text(ExactCount n);

}  // namespace kestavo
