/*
 * Computes element counts and interval ends in 128-bit arithmetic, so no product or sum of 64-bit
 * sizes wraps, and prints such counts in decimal.
 */
#include "plan/exact_count.hpp"

namespace kestavo {

ExactCount exact_element_count(const Dimension& dim) {
  switch (dim.tag()) {
    case Dimension::Tag::Scalar: return 1;
    case Dimension::Tag::Vector: return dim.first();
    // The rows are widened before the multiply; in 64 bits, 2^32 * 2^32 would come out as 0.
    case Dimension::Tag::Matrix: return ExactCount{dim.rows()} * dim.cols();
  }
  // Reached only for a tag outside the three handled above.
  return 0;
}

ExactCount exact_end(std::uint64_t start, const Dimension& dim) {
  // At most (2^64 - 1) + (2^64 - 1)^2 < 2^128.
  return ExactCount{start} + exact_element_count(dim);
}

std::string exact_count_text(ExactCount n) {
  // Zero needs its own case because the loop below would produce no digit.
  if (n == 0) return "0";
  std::string digits;
  // Digits come out least significant first: 120 gives "021", which is reversed on return.
  // std::to_string has no 128-bit overload.
  while (n != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  return std::string(digits.rbegin(), digits.rend());
}

}  // namespace kestavo
