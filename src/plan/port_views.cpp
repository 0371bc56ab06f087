/*
 * Derives display facts that the plan records do not hold directly: an SO3 storage form from a
 * port's manifold and shape, and a block program's path looked up by block path.
 */
#include "plan/port_views.hpp"

namespace kestavo {

std::optional<SO3Representation> port_representation(std::optional<Manifold> manifold, const Dimension& dim) {
  if (manifold != Manifold::SO3) return std::nullopt;
  if (dim == Dimension::vector(4)) return SO3Representation::Quaternion;
  if (dim == Dimension::matrix(3, 3)) return SO3Representation::RotationMatrix;
  return std::nullopt;
}

std::string_view block_program_path(const CompiledPlan& plan, std::string_view block_path) {
  auto it = plan.block_programs.find(block_path);
  if (it == plan.block_programs.end()) return {};
  return it->second.path;
}

}  // namespace kestavo
