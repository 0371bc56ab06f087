#pragma once
// The user-visible variables of one flat vector (x, xdot, xd, p, u, y or
// effects): name, path, position, shape and the declared metadata of each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/kestavo_error.hpp"
#include "plan/effect_layout.hpp"
#include "plan/exact_count.hpp"
#include "plan/execution_plan.hpp"
#include "plan/materialized_maps.hpp"

namespace kestavo {

struct VariableRefPlan {
  std::string name;  // by the naming rule of its space
  std::string path;
  std::string kind;
  std::vector<std::uint64_t> dim;  // the list form of the entry's shape
  std::string unit;
  std::string description;
  std::uint64_t start = 0;
  ExactCount size = 0;
  std::optional<std::string> default_value;  // compact JSON text
  std::optional<std::string> manifold;
  std::optional<std::string> representation;

  friend bool operator==(const VariableRefPlan&, const VariableRefPlan&) = default;
};

struct VariableSpacePlan {
  std::string kind;
  std::uint64_t total_size = 0;  // the source's stored total, not a sum
  std::vector<VariableRefPlan> refs;

  friend bool operator==(const VariableSpacePlan&, const VariableSpacePlan&) = default;
};

// The space of one slice plan. Defaults come from `param_defaults` first, then
// from the port's metadata; an SO3 port whose metadata shape is neither
// Vector(4) nor Matrix(3, 3) fails the whole space with InvalidManifold.
Result<VariableSpacePlan> build_variable_space_plan(std::string kind, const SlicePlan& plan,
                                                   const PortMetadataMap& port_metadata,
                                                   const DefaultValueMap& param_defaults);

// The "effects" space, in layout order, without metadata or defaults. A path
// of the order that the effect map lacks fails, naming the path.
Result<VariableSpacePlan> build_effect_space_plan(const EffectLayout& layout);

// "VariableSpacePlan(kind='x', refs=2, total_size=5)".
std::string variable_space_plan_repr(const VariableSpacePlan& plan);
// "VariableRefPlan(name='v', path='Root.plant::v', kind='x', start=0, size=3)".
std::string variable_ref_plan_repr(const VariableRefPlan& ref);

}  // namespace kestavo
