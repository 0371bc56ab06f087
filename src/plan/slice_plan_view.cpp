/*
 * Builds summary texts for slice plans and effect layouts, and walks the effect order, pairing
 * each listed path with its slot from the effect map.
 */
#include "plan/slice_plan_view.hpp"

namespace kestavo {

std::string slice_plan_repr(const SlicePlan& plan) {
  return "SlicePlan(slices=" + std::to_string(plan.slices.size()) + ", total_size=" + std::to_string(plan.total_size) +
         ")";
}

std::string effect_layout_repr(const EffectLayout& layout) {
  // Counts the entries of the effect_layout map, which may differ from the length of
  // ordered_paths.
  return "EffectLayout(effects=" + std::to_string(layout.effect_layout.size()) +
         ", total_size=" + std::to_string(layout.total_size) + ")";
}

Result<std::vector<EffectEntry>> ordered_effect_entries(const EffectLayout& layout) {
  std::vector<EffectEntry> entries;
  entries.reserve(layout.ordered_paths.size());
  for (const std::string& path : layout.ordered_paths) {
    // The first path without a slot fails the whole call, so no partial list is returned.
    const EffectSlot* slot = find_effect(layout, path);
    if (!slot) {
      return fail(KestavoError::SerializationError("effect path '" + path +
                                                   "' is listed in the effect order but has no slot in the effect "
                                                   "layout"));
    }
    // Both pointers point into the layout, so the entries are valid only while the layout lives
    // unchanged.
    entries.push_back(EffectEntry{&path, slot});
  }
  return entries;
}

const EffectSlot* find_effect(const EffectLayout& layout, std::string_view path) {
  auto it = layout.effect_layout.find(path);
  // Returns null on a miss; otherwise the pointer refers to the value stored in the map.
  return it == layout.effect_layout.end() ? nullptr : &it->second;
}

}  // namespace kestavo
