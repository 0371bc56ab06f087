#pragma once
// Which block expressions each generated kernel of the runtime evaluates,
// block by block in execution order, and which inputs they read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestavo {

// Where a required expression lives: the map of the block program that
// holds it and the set of the block slice that records it.
enum class RootKind : std::uint8_t {
  StateOutput = 0,
  InputOutput = 1,
  Dynamics = 2,
  NextStep = 3,
  Constraint = 4,
  Effect = 5,
};

// The name sets of a block slice, in the order they are written and shown.
enum class SliceSet : std::uint8_t {
  InputRoutes = 0,   // inputs the required expressions read
  StateOutputs = 1,  // output names
  InputOutputs = 2,  // output names
  Dynamics = 3,      // state port names
  NextStep = 4,      // discrete-state port names
  Constraints = 5,   // constrained state port names
  Effects = 6,       // effect names
};
inline constexpr std::size_t kSliceSetCount = 7;

// Each set's name, as its written key and its view's attribute.
inline constexpr std::array<std::string_view, kSliceSetCount> kSliceSetNames = {
    "input_routes", "state_outputs", "input_outputs", "dynamics", "next_step", "constraints", "effects"};

// The set a root of `kind` is recorded in.
constexpr SliceSet slice_set_of(RootKind kind) {
  return static_cast<SliceSet>(static_cast<std::uint8_t>(kind) + 1);
}

struct SliceName {
  SliceSet set = SliceSet::InputRoutes;
  std::string name;

  friend bool operator==(const SliceName&, const SliceName&) = default;
};

// What one block contributes to one slice: its names are those of the
// slice's names [first, first + count).
struct BlockExecutionSlice {
  std::string block_path;
  std::uint32_t first = 0;
  std::uint32_t count = 0;

  friend bool operator==(const BlockExecutionSlice&, const BlockExecutionSlice&) = default;
};

// The blocks of a slice and, in one vector, the names each keeps: a
// block's names by set, each set in byte order without repeats, so they
// iterate as ordered sets of texts would.
class SliceBlocks {
 public:
  using const_iterator = std::vector<BlockExecutionSlice>::const_iterator;

  std::size_t size() const { return blocks_.size(); }
  bool empty() const { return blocks_.empty(); }
  const_iterator begin() const { return blocks_.begin(); }
  const_iterator end() const { return blocks_.end(); }
  const BlockExecutionSlice& operator[](std::size_t i) const { return blocks_[i]; }

  // A block's names, every set.
  std::span<const SliceName> names_of(const BlockExecutionSlice& block) const {
    return std::span<const SliceName>(names_).subspan(block.first, block.count);
  }
  // A block's names of one set, in byte order.
  std::span<const SliceName> names_of(const BlockExecutionSlice& block, SliceSet set) const;

  // Room for `blocks` more blocks.
  void reserve_blocks(std::size_t blocks) { blocks_.reserve(blocks_.size() + blocks); }
  void reserve_names(std::size_t names) { names_.reserve(names_.size() + names); }
  std::size_t block_capacity() const { return blocks_.capacity(); }
  // Appends a block with `names`, taken in any order and with repeats;
  // `names` is left empty.
  void push_back(std::string block_path, std::vector<SliceName>& names);
  // Drops the slack of both vectors (a no-op where capacities are exact).
  void shrink_to_fit();

  friend bool operator==(const SliceBlocks&, const SliceBlocks&) = default;

 private:
  std::vector<BlockExecutionSlice> blocks_;  // in execution order, each block once
  std::vector<SliceName> names_;
};

struct ExecutionSlice {
  SliceBlocks blocks;

  friend bool operator==(const ExecutionSlice&, const ExecutionSlice&) = default;
};

struct ExecutionSlices {
  ExecutionSlice full;
  ExecutionSlice continuous;
  ExecutionSlice dynamics;
  ExecutionSlice transition;
  ExecutionSlice constraint;
  ExecutionSlice observation;

  friend bool operator==(const ExecutionSlices&, const ExecutionSlices&) = default;
};

}  // namespace kestavo
