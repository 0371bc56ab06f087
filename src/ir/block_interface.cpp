#include "ir/block_interface.hpp"

#include <string_view>
#include <unordered_set>

#include "ir/refs.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

namespace {

template <class Spec>
Spec common_fields(const PortDecl& decl) {
  Spec spec;
  spec.name = decl.name;
  spec.dim = decl.dim;
  spec.dtype = decl.dtype;
  spec.unit = decl.unit;
  spec.description = decl.description;
  return spec;
}

OutputSource source_of(const BlockIr& block, std::string_view key,
                       const std::unordered_set<std::string_view>& input_paths) {
  if (block.jacobian) return OutputSource::Input;
  auto expr = block.output_exprs.find(key);
  if (expr == block.output_exprs.end()) return OutputSource::State;
  for (const std::string_view path : signal_ref_path_views(expr->second, /*follow_outputs=*/true))
    if (input_paths.contains(path)) return OutputSource::Input;
  return OutputSource::State;
}

}  // namespace

BlockInterface BlockInterface::from_block_ir(const BlockIr& block) {
  // Matched by the declarations' stored paths, not by their keys.
  std::unordered_set<std::string_view> input_paths;
  input_paths.reserve(block.inputs.size());
  for (const auto& [key, decl] : block.inputs) input_paths.insert(decl.path);

  BlockInterface out;
  for (const auto& [key, decl] : block.inputs)
    out.inputs.emplace_hint(out.inputs.end(), key, common_fields<InputSpec>(decl));
  for (const auto& [key, decl] : block.outputs) {
    auto spec = common_fields<OutputSpec>(decl);
    spec.source = source_of(block, key, input_paths);
    out.outputs.emplace_hint(out.outputs.end(), key, std::move(spec));
  }
  for (const auto& [key, decl] : block.states) {
    auto spec = common_fields<StateSpec>(decl);
    spec.manifold = decl.manifold.value_or(Manifold::Euclidean);
    out.states.emplace_hint(out.states.end(), key, std::move(spec));
  }
  for (const auto& [key, decl] : block.discrete_states)
    out.discrete_states.emplace_hint(out.discrete_states.end(), key, common_fields<DiscreteStateSpec>(decl));
  for (const auto& [key, decl] : block.params) {
    auto spec = common_fields<ParamSpec>(decl);
    spec.default_value = decl.default_value;
    out.params.emplace_hint(out.params.end(), key, std::move(spec));
  }
  return out;
}

}  // namespace kestavo
