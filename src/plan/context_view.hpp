#pragma once
// Paths of the slices of a block context, as the block context view shows
// them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "plan/execution_plan.hpp"

namespace kestavo {

// The slices of one list by name, the first of equal names winning. Points
// into the list, which must outlive it.
class SliceNameIndex {
 public:
  explicit SliceNameIndex(const NamedSliceRange& slices);

  // The place in the list of the earliest slice whose name K makes
  // `port_path` end with "::" K, or nothing. Each "::" of the path
  // (overlapping ones too) starts a candidate.
  std::optional<std::size_t> match(std::string_view port_path) const;

 private:
  NamedSliceRange slices_;
  std::unordered_map<std::string_view, std::size_t> first_;
};

// `block_path` "::" `name`.
std::string member_path(std::string_view block_path, std::string_view name);

}  // namespace kestavo
