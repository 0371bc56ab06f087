/*
 * Derives a model's vector sizes and their text form from its layout, and builds the manifold
 * segments. For each manifold-tagged port it joins the storage and tangent placements and works
 * out exact 128-bit ends. It checks SO3 storage shapes and returns the segments ordered by storage
 * offset.
 */
#include "plan/model_dimensions.hpp"

#include <algorithm>

#include "error/manifold_storage.hpp"

namespace kestavo {

ModelDimensions ModelDimensions::of(const VectorLayout& layout) {
  return ModelDimensions{.n_continuous_states = layout.continuous_states.total_size,
                         .n_discrete_states = layout.discrete_states.total_size,
                         .n_parameters = layout.parameters.total_size,
                         .n_inputs = layout.inputs.total_size,
                         .n_outputs = layout.outputs.total_size};
}

// With 3 states, 2 parameters, 1 input and 1 output, this gives "x=3, z=0, p=2, u=1, y=1".
std::string dimension_sizes_text(const ModelDimensions& d) {
  return "x=" + std::to_string(d.n_continuous_states) + ", z=" + std::to_string(d.n_discrete_states) +
         ", p=" + std::to_string(d.n_parameters) + ", u=" + std::to_string(d.n_inputs) +
         ", y=" + std::to_string(d.n_outputs);
}

std::string model_dimensions_repr(const ModelDimensions& d) {
  return "ModelDimensions(" + dimension_sizes_text(d) + ")";
}

Result<std::vector<ManifoldSegment>> build_manifold_segments_plan(const VectorLayout& layout) {
  const auto& storage = layout.continuous_states.port_layout;
  const auto& tangents = layout.continuous_tangents.port_layout;
  std::vector<ManifoldSegment> segments;
  for (const auto& [port, manifold] : layout.continuous_manifolds.port_manifolds) {
    auto s = storage.find(port);
    auto t = tangents.find(port);
    // A port missing from either mapping gets no segment.
    if (s == storage.end() || t == tangents.end()) continue;
    const Dimension& storage_dim = s->second.second;
    std::optional<SO3Representation> representation;
    // An unsupported SO3 shape returns its error at once, and the segments built so far are
    // dropped.
    if (manifold == Manifold::SO3) representation = KS_TRY(try_get_so3_representation(storage_dim));
    // Storage at 4 as Vector(4) ends at 8; a tangent at 3 as Vector(3) ends at 6.
    segments.push_back(ManifoldSegment{.port = port,
                                       .storage_start = s->second.first,
                                       .storage_end = exact_end(s->second.first, storage_dim),
                                       .tangent_start = t->second.first,
                                       .tangent_end = exact_end(t->second.first, t->second.second),
                                       .manifold = manifold,
                                       .representation = representation,
                                       .storage_shape = storage_dim.to_vec()});
  }
  // Stable, so states that share a start keep the manifold map's order.
  std::stable_sort(segments.begin(), segments.end(), [](const ManifoldSegment& a, const ManifoldSegment& b) {
    return a.storage_start < b.storage_start;
  });
  return segments;
}

}  // namespace kestavo
