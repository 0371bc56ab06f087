#pragma once
// What the slice-plan and effect-layout views show: summary texts and the
// effect entries in layout order, checked against the effect map.

#include <string>
#include <string_view>
#include <vector>

#include "error/kestavo_error.hpp"
#include "plan/effect_layout.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

// "SlicePlan(slices=.., total_size=..)".
std::string slice_plan_repr(const SlicePlan& plan);

// "EffectLayout(effects=.., total_size=..)"; counts the map's entries.
std::string effect_layout_repr(const EffectLayout& layout);

struct EffectEntry {
  const std::string* path;  // into ordered_paths
  const EffectSlot* slot;   // into effect_layout
};

// One entry per path of `ordered_paths`, in that order. A restored layout may
// list a path that the map lacks; that fails with an error naming the path.
Result<std::vector<EffectEntry>> ordered_effect_entries(const EffectLayout& layout);

// The slot of `path` by exact byte-wise key, or null.
const EffectSlot* find_effect(const EffectLayout& layout, std::string_view path);

}  // namespace kestavo
