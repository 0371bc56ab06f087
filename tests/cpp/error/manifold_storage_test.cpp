/*
 * Checks the tangent shape of each manifold and the accepted SO3 storage shapes, with bad shapes
 * coming back as failed Results that carry InvalidManifold.
 */
#include "error/manifold_storage.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestavo {
namespace {

const Dimension S = Dimension::scalar();
Dimension V(std::uint64_t n) { return Dimension::vector(n); }
Dimension M(std::uint64_t r, std::uint64_t c) { return Dimension::matrix(r, c); }

const std::string kSo3Prefix =
    "Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix storage, got ";

// Euclidean tangents keep the stored shape; SO3 accepts a 4-vector or a 3x3 matrix, and both have
// a 3-vector tangent.
TEST(Manifold, TangentShapes) {
  EXPECT_EQ(*try_get_tangent_dim(Manifold::Euclidean, M(2, 2)), M(2, 2));
  EXPECT_EQ(*try_get_tangent_dim(Manifold::Euclidean, S), S);
  EXPECT_EQ(*try_get_tangent_dim(Manifold::SO3, V(4)), V(3));
  EXPECT_EQ(*try_get_tangent_dim(Manifold::SO3, M(3, 3)), V(3));
  for (const Dimension& bad : {V(3), S, M(4, 1)}) {
    auto r = try_get_tangent_dim(Manifold::SO3, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), KestavoError::Kind::InvalidManifold);
    // The message ends with the rejected shape's own to_string() and a full stop.
    EXPECT_EQ(r.error().message(), kSo3Prefix + bad.to_string() + ".");
  }
}

TEST(Manifold, StorageForms) {
  EXPECT_EQ(*try_get_so3_representation(V(4)), SO3Representation::Quaternion);
  EXPECT_EQ(*try_get_so3_representation(M(3, 3)), SO3Representation::RotationMatrix);
  for (const Dimension& bad : {V(9), M(1, 4)}) {
    auto r = try_get_so3_representation(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), kSo3Prefix + bad.to_string() + ".");
  }
}

}  // namespace
}  // namespace kestavo
