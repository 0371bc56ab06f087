#pragma once
// The lengths of five of a model's flat vectors, and where each continuous
// state lies in the storage and the tangent vector.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "model/types.hpp"
#include "plan/exact_count.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

// Element counts, not numbers of signals; the tangent vector is left out.
struct ModelDimensions {
  std::uint64_t n_continuous_states = 0;
  std::uint64_t n_discrete_states = 0;
  std::uint64_t n_parameters = 0;
  std::uint64_t n_inputs = 0;
  std::uint64_t n_outputs = 0;

  static ModelDimensions of(const VectorLayout& layout);

  friend bool operator==(const ModelDimensions&, const ModelDimensions&) = default;
};

// "x=.., z=.., p=.., u=.., y=..", as every repr of the vectors' sizes shows them.
std::string dimension_sizes_text(const ModelDimensions& dims);

// "ModelDimensions(x=.., z=.., p=.., u=.., y=..)".
std::string model_dimensions_repr(const ModelDimensions& dims);

// One continuous state: its storage and tangent intervals (ends exclusive,
// exact even for a restored layout with huge sizes) and its manifold.
struct ManifoldSegment {
  PortId port;
  std::uint64_t storage_start = 0;
  ExactCount storage_end = 0;
  std::uint64_t tangent_start = 0;
  ExactCount tangent_end = 0;
  Manifold manifold = Manifold::Euclidean;
  std::optional<SO3Representation> representation;  // SO3 only
  std::vector<std::uint64_t> storage_shape;

  friend bool operator==(const ManifoldSegment&, const ManifoldSegment&) = default;
};

// One segment per state of the manifold map found in both the storage and the
// tangent mapping (others are skipped), stably sorted by storage start. An SO3
// state stored other than as Vector(4) or Matrix(3, 3) fails the whole plan
// with InvalidManifold.
Result<std::vector<ManifoldSegment>> build_manifold_segments_plan(const VectorLayout& layout);

}  // namespace kestavo
