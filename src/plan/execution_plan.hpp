#pragma once
// What the runtime walks to evaluate a model: one context per block, in
// execution order, and per flat variable vector a plan of its stretches.

#include <cstdint>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "model/types.hpp"
#include "plan/indexed_iterator.hpp"
#include "plan/materialized_maps.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

// One stretch of a flat vector: its first element, its shape, and the path
// of the port it holds.
struct SliceEntry {
  std::uint64_t start = 0;
  Dimension dim;
  std::string key;

  friend bool operator==(const SliceEntry&, const SliceEntry&) = default;
};

struct SlicePlan {
  std::vector<SliceEntry> slices;  // ascending by start
  std::uint64_t total_size = 0;    // the largest end, 0 without entries

  // Stable: entries with equal starts (only shapes without elements can
  // share one) keep their order.
  void sort();

  friend bool operator==(const SlicePlan&, const SlicePlan&) = default;
};

// Where one state, discrete state or parameter of a block sits in its vector.
struct NamedSlice {
  std::string name;
  std::uint64_t offset = 0;
  Dimension dim;

  friend bool operator==(const NamedSlice&, const NamedSlice&) = default;
};

using NamedPort = std::pair<std::string, PortId>;

// One block as the runtime sees it, as the compiler builds it and hands it
// to the plan (which keeps it in BlockContexts). Names are the block's port
// names, not paths.
struct BlockContext {
  BlockId block_id;
  std::string block_name;
  std::string block_path;
  // Per input, in the block's list order: the port whose value feeds it.
  std::vector<NamedPort> input_routes;
  std::vector<NamedSlice> state_slices;           // offsets in continuous_states
  std::vector<NamedSlice> discrete_state_slices;  // offsets in discrete_states
  std::vector<NamedSlice> param_slices;           // offsets in parameters
  std::vector<NamedPort> output_ports;
  std::vector<NamedPort> state_port_ids;   // same order as state_slices
  std::vector<NamedPort> dstate_port_ids;  // same order as discrete_state_slices
  // Output name -> "input" or "state"; empty for a block without interface.
  SortedMap<std::string, std::string> output_sources;

  friend bool operator==(const BlockContext&, const BlockContext&) = default;
};

// A named port, slice or output source as a stored context shows it: the
// texts live in the plan's store.
using NamedPortView = std::pair<std::string_view, PortId>;
using OutputSourceView = std::pair<std::string_view, std::string_view>;
struct NamedSliceView {
  std::string_view name;
  std::uint64_t offset = 0;
  Dimension dim;

  friend bool operator==(const NamedSliceView&, const NamedSliceView&) = default;
};

namespace context_store {

// Bytes [offset, offset + size) of the store's texts.
struct Text {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};
struct Port {
  Text name;
  PortId port;
};
struct Slice {
  Text name;
  std::uint64_t offset = 0;
  Dimension dim;
};
struct Source {
  Text name;
  Text source;
};

inline std::string_view text(const char* texts, Text t) { return {texts + t.offset, t.size}; }
inline NamedPortView view(const char* texts, const Port& p) { return {text(texts, p.name), p.port}; }
inline NamedSliceView view(const char* texts, const Slice& s) { return {text(texts, s.name), s.offset, s.dim}; }
inline OutputSourceView view(const char* texts, const Source& s) {
  return {text(texts, s.name), text(texts, s.source)};
}

// A list of one context: `count` stored entries from `first`, each seen as
// a view over the texts.
template <class Stored>
class Range {
 public:
  using value_type = decltype(view(nullptr, std::declval<const Stored&>()));

  class iterator {
   public:
    using value_type = Range::value_type;
    using difference_type = std::ptrdiff_t;
    // For `it->second`: the view lives in the proxy.
    struct Arrow {
      value_type v;
      const value_type* operator->() const { return &v; }
    };
    iterator() = default;
    iterator(const Stored* at, const char* texts) : at_(at), texts_(texts) {}
    value_type operator*() const { return view(texts_, *at_); }
    Arrow operator->() const { return {**this}; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++at_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

   private:
    const Stored* at_ = nullptr;
    const char* texts_ = nullptr;
  };

  Range() = default;
  Range(const Stored* first, std::size_t count, const char* texts) : first_(first), count_(count), texts_(texts) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  value_type operator[](std::size_t i) const { return view(texts_, first_[i]); }
  iterator begin() const { return {first_, texts_}; }
  iterator end() const { return {first_ + count_, texts_}; }

  // The entry named `name` (a source list is ordered by name, each once),
  // or end().
  iterator find(std::string_view name) const
    requires std::is_same_v<Stored, Source>
  {
    std::size_t lo = 0;
    std::size_t hi = count_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (text(texts_, first_[mid].name) < name) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < count_ && text(texts_, first_[lo].name) == name ? iterator(first_ + lo, texts_) : end();
  }

  friend bool operator==(const Range& a, const Range& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  const Stored* first_ = nullptr;
  std::size_t count_ = 0;
  const char* texts_ = nullptr;
};

}  // namespace context_store

using NamedPortRange = context_store::Range<context_store::Port>;
using NamedSliceRange = context_store::Range<context_store::Slice>;
using OutputSourceRange = context_store::Range<context_store::Source>;

// A stored entry against a value of its own, field by field.
inline bool same_entry(const NamedPortView& a, const NamedPort& b) { return a.first == b.first && a.second == b.second; }
inline bool same_entry(const NamedSliceView& a, const NamedSlice& b) {
  return a.name == b.name && a.offset == b.offset && a.dim == b.dim;
}
inline bool same_entry(const OutputSourceView& a, const std::pair<const std::string, std::string>& b) {
  return a.first == b.first && a.second == b.second;
}
namespace context_store {
template <class Stored, class Container>
  requires requires(const Container& c) { same_entry(*Range<Stored>().begin(), *c.begin()); }
bool operator==(const Range<Stored>& a, const Container& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return same_entry(x, y);
         });
}
}  // namespace context_store

// A stored context as the plan shows it, each field as in BlockContext;
// valid while its store is neither changed nor moved.
struct BlockContextRef {
  BlockId block_id;
  std::string_view block_name;
  std::string_view block_path;
  NamedPortRange input_routes;
  NamedSliceRange state_slices;
  NamedSliceRange discrete_state_slices;
  NamedSliceRange param_slices;
  NamedPortRange output_ports;
  NamedPortRange state_port_ids;
  NamedPortRange dstate_port_ids;
  OutputSourceRange output_sources;  // by name, each once

  // The context as a value of its own.
  BlockContext owned() const;

  friend bool operator==(const BlockContextRef&, const BlockContextRef&) = default;
  friend bool operator==(const BlockContextRef& a, const BlockContext& b) {
    return a.block_id == b.block_id && a.block_name == b.block_name && a.block_path == b.block_path &&
           a.input_routes == b.input_routes && a.state_slices == b.state_slices &&
           a.discrete_state_slices == b.discrete_state_slices && a.param_slices == b.param_slices &&
           a.output_ports == b.output_ports && a.state_port_ids == b.state_port_ids &&
           a.dstate_port_ids == b.dstate_port_ids && a.output_sources == b.output_sources;
  }
};

// The plan's contexts, in execution order, with every list and text of
// every context in shared stores: a context is one fixed record of offsets
// and counts, so that the whole list is six allocations whatever its size.
class BlockContexts {
 public:
  // The port lists of a context, in the order they are added.
  enum class Ports : std::uint8_t { InputRoutes = 0, OutputPorts = 1, StatePortIds = 2, DstatePortIds = 3 };
  // The slice lists of a context, in the order they are added.
  enum class Slices : std::uint8_t { State = 0, DiscreteState = 1, Param = 2 };

  static BlockContextRef ref_at(const BlockContexts& contexts, std::size_t i) { return contexts[i]; }
  using iterator = IndexedIterator<BlockContexts, BlockContextRef, &BlockContexts::ref_at>;
  using const_iterator = iterator;
  using value_type = BlockContextRef;

  BlockContexts() = default;
  BlockContexts(std::initializer_list<BlockContext> contexts);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  BlockContextRef operator[](std::size_t i) const;
  // Bounds-checked as std::vector::at.
  BlockContextRef at(std::size_t i) const;
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, records_.size()}; }

  // Room for `contexts` more contexts' records.
  void reserve(std::size_t contexts) { records_.reserve(records_.size() + contexts); }
  std::size_t capacity() const { return records_.capacity(); }
  void push_back(const BlockContext& context);

  // Building a context in place: begin_context, then its ports and slices
  // (each kind's lists in the order of their enum, entries in list order)
  // and its sources (in any order, a later one replacing an earlier of the
  // same name), then end_context; or drop_last to take back, whole, the
  // context last begun.
  void begin_context(BlockId id, std::string_view name, std::string_view path);
  void add_port(Ports list, std::string_view name, PortId port);
  void add_slice(Slices list, std::string_view name, std::uint64_t offset, const Dimension& dim);
  void add_source(std::string_view name, std::string_view source);
  void end_context();
  void drop_last();

  // Room in the stores for `ports`, `slices` and `sources` more entries.
  void reserve_entries(std::size_t ports, std::size_t slices, std::size_t sources);
  // Drops the stores' slack.
  void shrink_to_fit();

  friend bool operator==(const BlockContexts& a, const BlockContexts& b);

 private:
  struct Record {
    BlockId block_id;
    context_store::Text block_name;
    context_store::Text block_path;
    std::uint32_t first_port = 0;
    std::uint32_t first_slice = 0;
    std::uint32_t first_source = 0;
    std::uint32_t ports[4] = {};
    std::uint32_t slices[3] = {};
    std::uint32_t sources = 0;
  };

  context_store::Text add_text(std::string_view text);

  std::vector<Record> records_;
  std::vector<context_store::Port> ports_;
  std::vector<context_store::Slice> slices_;
  std::vector<context_store::Source> sources_;
  std::string texts_;
};

struct ExecutionPlan {
  BlockContexts contexts;  // in execution order
  SlicePlan continuous_states_plan;
  SlicePlan continuous_tangents_plan;
  SlicePlan discrete_states_plan;
  SlicePlan parameters_plan;
  SlicePlan inputs_plan;   // the root's inputs
  SlicePlan outputs_plan;  // the root's outputs
  // Per laid-out root input, in name order: its path and port.
  std::vector<NamedPort> input_port_ids;
  // Per laid-out root output, in name order: the port and its route, if any.
  std::vector<std::pair<PortId, std::optional<PortId>>> output_routes;

  // Built by the execution-plan pass (compiler/execution_plan.hpp).

  friend bool operator==(const ExecutionPlan&, const ExecutionPlan&) = default;
};

}  // namespace kestavo
