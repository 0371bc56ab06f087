/*
 * Builds and queries the packed store of a slice's blocks. begin_block records a block's path,
 * each add_name appends one name to the last block begun, and names_of finds one set's names by
 * binary search. Each path or name keeps where its text ends in its byte buffer.
 */
#include "plan/execution_slices.hpp"

#include <algorithm>
#include <new>

#include "support/text_store.hpp"

namespace kestavo {
namespace {

// Where `text` ends once appended to `bytes`.
std::uint32_t append_ending(std::string& bytes, std::string_view text) {
  return append_text32(bytes, text) + static_cast<std::uint32_t>(text.size());
}

}  // namespace

SliceBlocks::Names SliceBlocks::names_of(const BlockExecutionSlice& block, SliceSet set) const {
  // first_of returns the first index in [lo, hi) where `before` fails, so the block's names must
  // be grouped by ascending set.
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
  // With sets 0,0,2,2,3 and set 2, first is 2 and last is 4.
  const std::size_t last = first_of(first, end, [set](SliceSet s) { return s == set; });
  return {this, first, last};
}

void SliceBlocks::begin_block(std::string_view block_path) {
  // A block's first-name index is 32-bit, so a larger name count is refused.
  if (names_.size() > 0xFFFFFFFFu) throw std::bad_alloc();
  const std::uint32_t end = append_ending(paths_, block_path);
  blocks_.push_back(BlockExecutionSlice{end, static_cast<std::uint32_t>(names_.size()), 0});
}

void SliceBlocks::add_name(SliceSet set, std::string_view name) {
  const std::uint32_t end = append_ending(name_bytes_, name);
  names_.push_back(Name{end, set});
  // Counts against the block from the latest begin_block, which must come first.
  ++blocks_.back().count;
}

void SliceBlocks::shrink_to_fit() {
  blocks_.shrink_to_fit();
  names_.shrink_to_fit();
  paths_.shrink_to_fit();
  name_bytes_.shrink_to_fit();
}

}  // namespace kestavo
