#pragma once
// The layout pass (VectorLayout::from_topology, defined here) and the record
// of one continuous state's stretches in the state and tangent vectors.

#include <cstdint>
#include <optional>
#include <vector>

#include "model/ids.hpp"
#include "model/types.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

struct ManifoldSegment {
  PortId port;
  Manifold manifold = Manifold::Euclidean;
  std::optional<SO3Representation> representation;  // SO3 states only
  std::uint64_t storage_start = 0;
  std::uint64_t storage_end = 0;  // exclusive, in continuous_states
  std::uint64_t tangent_start = 0;
  std::uint64_t tangent_end = 0;  // exclusive, in continuous_tangents
  std::vector<std::uint64_t> storage_shape;  // Dimension::to_vec of the stored shape

  friend bool operator==(const ManifoldSegment&, const ManifoldSegment&) = default;
};

}  // namespace kestavo
