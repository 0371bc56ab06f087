#include "plan/execution_slices.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kestavo {

std::span<const SliceName> SliceBlocks::names_of(const BlockExecutionSlice& block, SliceSet set) const {
  const std::span<const SliceName> all = names_of(block);
  const auto first = std::partition_point(all.begin(), all.end(), [set](const SliceName& n) { return n.set < set; });
  const auto last = std::partition_point(first, all.end(), [set](const SliceName& n) { return n.set == set; });
  return {first, last};
}

void SliceBlocks::push_back(std::string block_path, std::vector<SliceName>& names) {
  const auto before = [](const SliceName& a, const SliceName& b) {
    return a.set != b.set ? a.set < b.set : a.name < b.name;
  };
  // Read and built names mostly come in order already.
  if (!std::is_sorted(names.begin(), names.end(), before)) std::sort(names.begin(), names.end(), before);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const auto first = static_cast<std::uint32_t>(names_.size());
  names_.insert(names_.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  blocks_.push_back(BlockExecutionSlice{std::move(block_path), first, static_cast<std::uint32_t>(names.size())});
  names.clear();
}

void SliceBlocks::shrink_to_fit() {
  blocks_.shrink_to_fit();
  names_.shrink_to_fit();
}

}  // namespace kestavo
