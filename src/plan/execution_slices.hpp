#pragma once
// Which block expressions each generated kernel of the runtime evaluates,
// block by block in execution order, and which inputs they read.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/indexed_iterator.hpp"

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

// A name of a block slice as it is given to a slice.
struct SliceName {
  SliceSet set = SliceSet::InputRoutes;
  std::string name;

  friend bool operator==(const SliceName&, const SliceName&) = default;
};

// A name of a block slice as a slice shows it: the text lives in the slice.
struct SliceNameView {
  SliceSet set = SliceSet::InputRoutes;
  std::string_view name;

  friend bool operator==(const SliceNameView&, const SliceNameView&) = default;
};

// What one block contributes to one slice: its path is the slice's path
// bytes [previous block's path_end, path_end), its names are the slice's
// names [first, first + count).
struct BlockExecutionSlice {
  std::uint32_t path_end = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;

  friend bool operator==(const BlockExecutionSlice&, const BlockExecutionSlice&) = default;
};

class SliceBlocks;
// Name i of the slice.
SliceNameView slice_name_at(const SliceBlocks& blocks, std::size_t i);

// The blocks of a slice and, in one vector, the names each keeps: a
// block's names by set, each set in byte order without repeats, so they
// iterate as ordered sets of texts would. Paths and names are held end to
// end in two byte buffers, so a slice is four allocations whatever its
// size.
class SliceBlocks {
  // A name: its set and the end of its bytes; it starts where the name
  // before it ends.
  struct Name {
    std::uint32_t end = 0;
    SliceSet set = SliceSet::InputRoutes;

    friend bool operator==(const Name&, const Name&) = default;
  };

 public:
  using const_iterator = std::vector<BlockExecutionSlice>::const_iterator;

  // Names of one block (or one set of it), viewed in the slice.
  class Names {
   public:
    using iterator = IndexedIterator<SliceBlocks, SliceNameView, &slice_name_at>;

    Names(const SliceBlocks* owner, std::size_t first, std::size_t last)
        : owner_(owner), first_(first), last_(last) {}
    std::size_t size() const { return last_ - first_; }
    bool empty() const { return first_ == last_; }
    SliceNameView operator[](std::size_t i) const { return owner_->name_at(first_ + i); }
    iterator begin() const { return {owner_, first_}; }
    iterator end() const { return {owner_, last_}; }

   private:
    const SliceBlocks* owner_;
    std::size_t first_;
    std::size_t last_;
  };

  std::size_t size() const { return blocks_.size(); }
  bool empty() const { return blocks_.empty(); }
  const_iterator begin() const { return blocks_.begin(); }
  const_iterator end() const { return blocks_.end(); }
  const BlockExecutionSlice& operator[](std::size_t i) const { return blocks_[i]; }

  // A block's path (the block is one of this slice's).
  std::string_view path_of(const BlockExecutionSlice& block) const {
    const std::size_t i = static_cast<std::size_t>(&block - blocks_.data());
    const std::uint32_t start = i == 0 ? 0 : blocks_[i - 1].path_end;
    return std::string_view(paths_).substr(start, block.path_end - start);
  }
  // A block's names, every set.
  Names names_of(const BlockExecutionSlice& block) const { return {this, block.first, block.first + block.count}; }
  // A block's names of one set, in byte order.
  Names names_of(const BlockExecutionSlice& block, SliceSet set) const;

  // Room for `blocks` more blocks.
  void reserve_blocks(std::size_t blocks) { blocks_.reserve(blocks_.size() + blocks); }
  void reserve_names(std::size_t names) { names_.reserve(names_.size() + names); }
  std::size_t block_capacity() const { return blocks_.capacity(); }
  // Appends a block with `names` (elements with a set and a name viewable
  // as text), taken in any order and with repeats; `names` is left empty.
  template <class N>
  void push_back(std::string_view block_path, std::vector<N>& names) {
    const auto before = [](const N& a, const N& b) {
      return a.set != b.set ? a.set < b.set : std::string_view(a.name) < std::string_view(b.name);
    };
    // Read and built names mostly come in order already.
    if (!std::is_sorted(names.begin(), names.end(), before)) std::sort(names.begin(), names.end(), before);
    begin_block(block_path);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0 && names[i].set == names[i - 1].set &&
          std::string_view(names[i].name) == std::string_view(names[i - 1].name)) {
        continue;
      }
      add_name(names[i].set, names[i].name);
    }
    names.clear();
  }
  // Room for this many more bytes of paths and of names.
  void reserve_bytes(std::size_t path_bytes, std::size_t name_bytes) {
    paths_.reserve(paths_.size() + path_bytes);
    name_bytes_.reserve(name_bytes_.size() + name_bytes);
  }
  // Appends a block without names; then add_name gives its names, ordered
  // by set and bytes, without repeats.
  void begin_block(std::string_view block_path);
  void add_name(SliceSet set, std::string_view name);
  // Drops the slack of the vectors (a no-op where capacities are exact).
  void shrink_to_fit();

  friend bool operator==(const SliceBlocks&, const SliceBlocks&) = default;

 private:
  friend SliceNameView slice_name_at(const SliceBlocks& blocks, std::size_t i);
  SliceNameView name_at(std::size_t i) const {
    const std::uint32_t start = i == 0 ? 0 : names_[i - 1].end;
    return {names_[i].set, std::string_view(name_bytes_).substr(start, names_[i].end - start)};
  }

  std::vector<BlockExecutionSlice> blocks_;  // in execution order, each block once
  std::vector<Name> names_;
  std::string paths_;
  std::string name_bytes_;
};

inline SliceNameView slice_name_at(const SliceBlocks& blocks, std::size_t i) { return blocks.name_at(i); }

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
