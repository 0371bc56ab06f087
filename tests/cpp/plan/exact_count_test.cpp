/*
 * Checks that element counts and end offsets are computed as ExactCount without wrapping past 64
 * bits, and how an ExactCount prints as decimal text.
 */
#include "plan/exact_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestavo {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ExactCount, CountsAndEndsNeverWrap) {
  struct Case {
    std::uint64_t start;
    Dimension dim;
    std::string count;
    std::string end;
  };
  // Each end is start plus count: kMax plus one scalar gives 18446744073709551616 rather than 0,
  // and a 2^32 by 2^32 matrix counts 2^64 elements, so starting at 2 it ends at 2^64 + 2.
  const std::vector<Case> cases = {
      {0, Dimension::scalar(), "1", "1"},
      {4, Dimension::matrix(3, 3), "9", "13"},
      {7, Dimension::vector(0), "0", "7"},
      {kMax, Dimension::scalar(), "1", "18446744073709551616"},
      {kMax, Dimension::vector(kMax), "18446744073709551615", "36893488147419103230"},
      {2, Dimension::matrix(1ull << 32, 1ull << 32), "18446744073709551616", "18446744073709551618"},
      {kMax, Dimension::matrix(kMax, kMax), "340282366920938463426481119284349108225",
       "340282366920938463444927863358058659840"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dim.to_string());
    EXPECT_EQ(exact_count_text(exact_element_count(c.dim)), c.count);
    EXPECT_EQ(exact_count_text(exact_end(c.start, c.dim)), c.end);
  }
}

TEST(ExactCount, TextOfZeroAndLimits) {
  EXPECT_EQ(exact_count_text(0), "0");
  EXPECT_EQ(exact_count_text(kMax), "18446744073709551615");
  // The all-ones value prints as 39 digits, so ExactCount is wider than 64 bits.
  EXPECT_EQ(exact_count_text(~ExactCount{0}), "340282366920938463463374607431768211455");
}

}  // namespace
}  // namespace kestavo
