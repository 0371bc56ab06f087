#pragma once
// The flat vector that holds the value of every effect of a model: each
// effect's published path mapped to the first element of its slot and its
// shape.

#include <cstdint>
#include <string>
#include <vector>

#include "model/types.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

struct EffectSlot {
  std::uint64_t offset = 0;  // first element of the slot in the effect vector
  Dimension shape;

  friend bool operator==(const EffectSlot&, const EffectSlot&) = default;
};

struct EffectLayout {
  SortedMap<std::string, EffectSlot> effect_layout;  // by effect path
  std::vector<std::string> ordered_paths;  // one entry per slot, in order of assignment
  std::uint64_t total_size = 0;            // elements of all slots assigned

  friend bool operator==(const EffectLayout&, const EffectLayout&);
};

}  // namespace kestavo
