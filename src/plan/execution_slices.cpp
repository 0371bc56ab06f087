#include "plan/execution_slices.hpp"

#include <algorithm>
#include <new>

namespace kestavo {
namespace {

// Offsets are 32-bit: bytes past 4 GiB are refused as memory is.
std::uint32_t end_after(const std::string& bytes, std::string_view text) {
  if (text.size() > 0xFFFFFFFFu - bytes.size()) throw std::bad_alloc();
  return static_cast<std::uint32_t>(bytes.size() + text.size());
}

}  // namespace

SliceBlocks::Names SliceBlocks::names_of(const BlockExecutionSlice& block, SliceSet set) const {
  const auto first_of = [&](std::size_t lo, std::size_t hi, auto before) {
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (before(names_[mid].set)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  const std::size_t end = std::size_t{block.first} + block.count;
  const std::size_t first = first_of(block.first, end, [set](SliceSet s) { return s < set; });
  const std::size_t last = first_of(first, end, [set](SliceSet s) { return s == set; });
  return {this, first, last};
}

void SliceBlocks::begin_block(std::string_view block_path) {
  if (names_.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  const std::uint32_t end = end_after(paths_, block_path);
  paths_.append(block_path);
  blocks_.push_back(BlockExecutionSlice{end, static_cast<std::uint32_t>(names_.size()), 0});
}

void SliceBlocks::add_name(SliceSet set, std::string_view name) {
  const std::uint32_t end = end_after(name_bytes_, name);
  name_bytes_.append(name);
  names_.push_back(Name{end, set});
  ++blocks_.back().count;
}

void SliceBlocks::shrink_to_fit() {
  blocks_.shrink_to_fit();
  names_.shrink_to_fit();
  paths_.shrink_to_fit();
  name_bytes_.shrink_to_fit();
}

}  // namespace kestavo
