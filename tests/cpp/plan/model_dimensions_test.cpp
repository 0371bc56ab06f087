/*
 * Checks that ModelDimensions takes its five totals from a VectorLayout and prints them. It also
 * checks that build_manifold_segments_plan joins each port's storage slice, tangent slice and
 * manifold into segments sorted by storage start. The cases cover SO3 storage shapes and their
 * representations, ports missing from a mapping, ties in start, rejected SO3 shapes and ends
 * beyond 64 bits.
 */
#include "plan/model_dimensions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kestavo {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

PortId port(std::uint32_t idx) { return PortId{idx, 1}; }

void put(SignalMapping& m, PortId p, std::uint64_t start, Dimension dim) {
  m.port_layout.emplace(p, std::pair{start, dim});
}

TEST(ModelDimensions, TotalsOfFiveVectorsAndRepr) {
  VectorLayout layout;
  layout.continuous_states.total_size = 7;
  layout.continuous_tangents.total_size = 6;
  layout.discrete_states.total_size = 2;
  layout.parameters.total_size = 3;
  layout.inputs.total_size = 1;
  layout.outputs.total_size = 4;
  const ModelDimensions d = ModelDimensions::of(layout);
  // The continuous tangent total of 6 is not among the five dimensions x=7, z=2, p=3, u=1, y=4.
  EXPECT_EQ(d, (ModelDimensions{7, 2, 3, 1, 4}));
  EXPECT_EQ(model_dimensions_repr(d), "ModelDimensions(x=7, z=2, p=3, u=1, y=4)");
}

// Ports are laid out against port order on purpose: the plan sorts by start.
VectorLayout three_states() {
  // Port 3 stores 4 values at 0..3, port 2 a 3x3 block at 4..12, port 1 three values at 13..15 and
  // port 9 one at 16. Their tangents take 3, 3, 3 and 1 values starting at 0, 3, 6 and 9.
  VectorLayout l;
  put(l.continuous_states, port(1), 13, Dimension::vector(3));
  put(l.continuous_tangents, port(1), 6, Dimension::vector(3));
  put(l.continuous_states, port(2), 4, Dimension::matrix(3, 3));
  put(l.continuous_tangents, port(2), 3, Dimension::vector(3));
  put(l.continuous_states, port(3), 0, Dimension::vector(4));
  put(l.continuous_tangents, port(3), 0, Dimension::vector(3));
  put(l.continuous_states, port(9), 16, Dimension::scalar());
  put(l.continuous_tangents, port(9), 9, Dimension::scalar());
  l.continuous_manifolds.port_manifolds = {
      {port(1), Manifold::Euclidean}, {port(2), Manifold::SO3}, {port(3), Manifold::SO3}, {port(9), Manifold::Euclidean}};
  return l;
}

TEST(ManifoldSegments, SortedByStorageStartWithRepresentations) {
  auto r = build_manifold_segments_plan(three_states());
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Each segment gives the port, storage start and end, tangent start and end, manifold,
  // representation and storage shape. SO3 storage of (4,) reads as a quaternion and (3, 3) as a
  // rotation matrix, while Euclidean has none. Port 2 ends at 4 + 9 = 13.
  const std::vector<ManifoldSegment> expected = {
      {port(3), 0, 4, 0, 3, Manifold::SO3, SO3Representation::Quaternion, {4}},
      {port(2), 4, 13, 3, 6, Manifold::SO3, SO3Representation::RotationMatrix, {3, 3}},
      {port(1), 13, 16, 6, 9, Manifold::Euclidean, std::nullopt, {3}},
      {port(9), 16, 17, 9, 10, Manifold::Euclidean, std::nullopt, {1}},
  };
  EXPECT_EQ(*r, expected);
}

TEST(ManifoldSegments, StatesMissingFromEitherMappingAreSkipped) {
  VectorLayout l = three_states();
  l.continuous_states.port_layout.erase(port(2));
  l.continuous_tangents.port_layout.erase(port(3));
  l.continuous_manifolds.port_manifolds.emplace(port(40), Manifold::SO3);  // in neither
  auto r = build_manifold_segments_plan(l);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Port 2 has no storage, port 3 no tangent and port 40 only a manifold, so just ports 1 and 9
  // remain, and skipping the rest is not an error.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].port, port(1));
  EXPECT_EQ((*r)[1].port, port(9));
}

TEST(ManifoldSegments, EqualStartsKeepManifoldMapOrder) {
  VectorLayout l;
  for (std::uint32_t i : {5u, 3u, 8u}) {
    put(l.continuous_states, port(i), 2, Dimension::vector(0));
    put(l.continuous_tangents, port(i), 1, Dimension::vector(0));
    l.continuous_manifolds.port_manifolds.emplace(port(i), Manifold::Euclidean);
  }
  auto r = build_manifold_segments_plan(l);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 3u);
  // All three start at 2, so the result follows the manifold map's order, ascending 3, 5, 8, not
  // the insertion order 5, 3, 8.
  EXPECT_EQ((*r)[0].port, port(3));
  EXPECT_EQ((*r)[1].port, port(5));
  EXPECT_EQ((*r)[2].port, port(8));
}

TEST(ManifoldSegments, RestoredSo3StorageOfAnyOtherShapeFails) {
  for (const Dimension& bad : {Dimension::vector(3), Dimension::scalar(), Dimension::matrix(4, 1)}) {
    SCOPED_TRACE(bad.to_string());
    VectorLayout l = three_states();
    l.continuous_states.port_layout.at(port(2)).second = bad;
    auto r = build_manifold_segments_plan(l);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), KestavoError::Kind::InvalidManifold);
    EXPECT_EQ(r.error().message(),
              "Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix "
              "storage, got " +
                  bad.to_string() + ".");
  }
}

TEST(ManifoldSegments, HugeRestoredSizesGiveExactEnds) {
  VectorLayout l;
  put(l.continuous_states, port(1), kMax, Dimension::matrix(kMax, kMax));
  put(l.continuous_tangents, port(1), kMax - 1, Dimension::vector(kMax));
  l.continuous_manifolds.port_manifolds.emplace(port(1), Manifold::Euclidean);
  auto r = build_manifold_segments_plan(l);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  // Storage ends at kMax + kMax * kMax and tangents at (kMax - 1) + kMax = 36893488147419103229,
  // both kept exact.
  EXPECT_EQ(exact_count_text((*r)[0].storage_end), "340282366920938463444927863358058659840");
  EXPECT_EQ(exact_count_text((*r)[0].tangent_end), "36893488147419103229");
  EXPECT_EQ((*r)[0].storage_shape, (std::vector<std::uint64_t>{kMax, kMax}));
}

TEST(ManifoldSegments, EmptyLayoutGivesNoSegments) {
  auto r = build_manifold_segments_plan(VectorLayout{});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

}  // namespace
}  // namespace kestavo
