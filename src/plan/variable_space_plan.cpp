/*
 * Turns a slice plan or an effect layout into a VariableSpacePlan, with one ref per entry in the
 * source's order and names from assign_variable_names. Slice refs also take unit, description,
 * default and manifold from the port metadata found under the slice key. Effect refs carry only
 * position and shape. Either builder returns its first error instead of a partial plan.
 */
#include "plan/variable_space_plan.hpp"

#include <string_view>
#include <utility>

#include "codec/json_writer.hpp"
#include "error/manifold_storage.hpp"
#include "plan/slice_plan_view.hpp"
#include "plan/variable_naming.hpp"

namespace kestavo {

Result<VariableSpacePlan> build_variable_space_plan(std::string kind, const SlicePlan& plan,
                                                   const PortMetadataMap& port_metadata,
                                                   const DefaultValueMap& param_defaults) {
  std::vector<std::string_view> keys;
  keys.reserve(plan.slices.size());
  for (const SliceEntry& e : plan.slices) keys.push_back(e.key);
  // names is aligned by index with plan.slices, so names[i] below belongs to slice i.
  std::vector<std::string> names = assign_variable_names(keys);

  VariableSpacePlan out;
  out.total_size = plan.total_size;
  out.refs.reserve(plan.slices.size());
  for (std::size_t i = 0; i < plan.slices.size(); ++i) {
    const SliceEntry& e = plan.slices[i];
    VariableRefPlan ref;
    ref.name = std::move(names[i]);
    ref.path = e.key;
    // kind is copied into each ref and moved into out only after the loop, so it must stay intact
    // until then.
    ref.kind = kind;
    ref.dim = e.dim.to_vec();
    ref.start = e.start;
    ref.size = exact_element_count(e.dim);
    const auto found = port_metadata.find(e.key);
    const bool known = found != port_metadata.end();
    const PortMetadataRef port = known ? found->second : PortMetadataRef();
    const JsonValue* port_default = known ? port.get<"default_value">() : nullptr;
    // A parameter default wins over the port's declared default; with neither, default_value stays
    // empty.
    if (auto def = param_defaults.find(e.key); def != param_defaults.end()) {
      ref.default_value = to_json_text(def->second);
    } else if (port_default) {
      ref.default_value = to_json_text(*port_default);
    }
    if (known) {
      ref.unit = port.get<"unit">();
      ref.description = port.get<"description">();
      // Manifold and representation stay empty when the port declares no manifold, and the
      // representation is set only for SO3.
      if (const std::optional<Manifold> manifold = port.get<"manifold">()) {
        ref.manifold = to_string(*manifold);
        // For SO3, a storage shape with no supported representation makes KS_TRY return that error
        // from the whole builder.
        if (*manifold == Manifold::SO3) {
          // The port's storage shape, not the slice's (a tangent slice is Vector(3)).
          ref.representation = to_string(KS_TRY(try_get_so3_representation(port.get<"dim">())));
        }
      }
    }
    out.refs.push_back(std::move(ref));
  }
  // kind is moved only here because every ref copied it above.
  out.kind = std::move(kind);
  return out;
}

Result<VariableSpacePlan> build_effect_space_plan(const EffectLayout& layout) {
  // This fails when the order lists a path the effect map lacks; the entries point into the
  // layout, which outlives this call.
  const std::vector<EffectEntry> entries = KS_TRY(ordered_effect_entries(layout));
  std::vector<std::string_view> keys;
  keys.reserve(entries.size());
  for (const EffectEntry& e : entries) keys.push_back(*e.path);
  std::vector<std::string> names = assign_variable_names(keys);

  VariableSpacePlan out;
  out.kind = "effects";
  // total_size is taken as the layout stores it, not summed from the slots.
  out.total_size = layout.total_size;
  out.refs.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    VariableRefPlan ref;
    ref.name = std::move(names[i]);
    ref.path = *entries[i].path;
    // out.kind is set before the loop so that each ref copies "effects".
    ref.kind = out.kind;
    ref.dim = entries[i].slot->shape.to_vec();
    ref.start = entries[i].slot->offset;
    ref.size = exact_element_count(entries[i].slot->shape);
    out.refs.push_back(std::move(ref));
  }
  return out;
}

std::string variable_space_plan_repr(const VariableSpacePlan& plan) {
  return "VariableSpacePlan(kind='" + plan.kind + "', refs=" + std::to_string(plan.refs.size()) +
         ", total_size=" + std::to_string(plan.total_size) + ")";
}

std::string variable_ref_plan_repr(const VariableRefPlan& ref) {
  // size goes through exact_count_text because it is an ExactCount, not a plain integer.
  return "VariableRefPlan(name='" + ref.name + "', path='" + ref.path + "', kind='" + ref.kind +
         "', start=" + std::to_string(ref.start) + ", size=" + exact_count_text(ref.size) + ")";
}

}  // namespace kestavo
