#pragma once
// What the port views show beyond the plan's records: the SO3 storage form of
// a port, and the block-program path standing for a block's type.

#include <optional>
#include <string_view>

#include "model/types.hpp"
#include "plan/compiled_plan.hpp"

namespace kestavo {

// Quaternion for an SO3 port (its manifold) of shape Vector(4),
// RotationMatrix for Matrix(3, 3); none for any other shape or manifold
// (never an error here).
std::optional<SO3Representation> port_representation(std::optional<Manifold> manifold, const Dimension& dim);

// The path of the block program stored under `block_path`; empty when there
// is none.
std::string_view block_program_path(const CompiledPlan& plan, std::string_view block_path);

}  // namespace kestavo
