/*
 * Checks Dimension, the scalar, vector or matrix shape of a value. It covers its text form and the
 * text of the element type, manifold and SO3 representation enums, then equality, the list form,
 * the overflow-checked element count and the compatibility rule between two shapes.
 */
#include <gtest/gtest.h>

#include "model/types.hpp"

namespace kestavo {
namespace {

// Short names for building the shapes the cases compare.
const Dimension S = Dimension::scalar();
Dimension V(std::uint64_t n) { return Dimension::vector(n); }
Dimension M(std::uint64_t r, std::uint64_t c) { return Dimension::matrix(r, c); }

TEST(Dimension, TextForms) {
  EXPECT_EQ(S.to_string(), "Scalar");
  EXPECT_EQ(V(3).to_string(), "Vector(3)");
  EXPECT_EQ(V(12).to_string(), "Vector(12)");
  EXPECT_EQ(M(3, 3).to_string(), "Matrix(3, 3)");
  EXPECT_EQ(M(10, 2).to_string(), "Matrix(10, 2)");
  EXPECT_STREQ(to_string(DType::Float), "Float");
  EXPECT_STREQ(to_string(DType::Bool), "Bool");
  EXPECT_STREQ(to_string(Manifold::Euclidean), "Euclidean");
  EXPECT_STREQ(to_string(Manifold::SO3), "SO3");
  EXPECT_STREQ(to_string(SO3Representation::Quaternion), "Quaternion");
  EXPECT_STREQ(to_string(SO3Representation::RotationMatrix), "RotationMatrix");
}

TEST(Dimension, EqualityIsByVariantAndCounts) {
  EXPECT_EQ(V(3), V(3));
  EXPECT_NE(M(2, 3), M(3, 2));
  // Equality compares the variant before the counts, so a vector of length one or zero never
  // equals Scalar.
  EXPECT_NE(V(1), S);
  EXPECT_NE(V(0), S);
}

TEST(Dimension, ListForm) {
  using L = std::vector<std::uint64_t>;
  // Scalar and V(1) give the same list {1}, so this form does not keep the two apart.
  EXPECT_EQ(S.to_vec(), L{1});
  EXPECT_EQ(V(1).to_vec(), L{1});
  EXPECT_EQ(V(0).to_vec(), L{0});
  EXPECT_EQ(M(1, 1).to_vec(), L({1, 1}));
  EXPECT_EQ(M(2, 3).to_vec(), L({2, 3}));
}

TEST(Dimension, ElementCountIsChecked) {
  std::uint64_t n = 0;
  EXPECT_TRUE(M(4, 5).element_count(n));
  EXPECT_EQ(n, 20u);
  EXPECT_TRUE(S.element_count(n));
  EXPECT_EQ(n, 1u);
  // 2^32 × 2^32 is 2^64, one past the largest u64, so the count is refused; n is not checked after
  // a refusal.
  EXPECT_FALSE(M(std::uint64_t{1} << 32, std::uint64_t{1} << 32).element_count(n));
}

struct CompatCase {
  Dimension a, b;
  bool compatible;
};

TEST(Dimension, Compatibility) {
  // Equal shapes match, and Scalar matches a one-element vector or matrix. Shapes that differ
  // otherwise do not match, even at equal counts, as V(6) and M(2, 3) show. Each pair is checked
  // both ways, so the rule must be symmetric.
  const CompatCase cases[] = {
      {S, S, true},           {V(3), V(3), true},    {M(2, 3), M(2, 3), true},
      {S, V(1), true},        {S, M(1, 1), true},    {V(1), M(1, 1), false},
      {S, V(0), false},       {V(6), M(2, 3), false}, {M(2, 3), M(3, 2), false},
      {V(3), V(4), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.is_compatible(c.b), c.compatible) << c.a.to_string() << " ~ " << c.b.to_string();
    EXPECT_EQ(c.b.is_compatible(c.a), c.compatible) << c.b.to_string() << " ~ " << c.a.to_string();
  }
}

}  // namespace
}  // namespace kestavo
