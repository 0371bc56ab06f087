#pragma once
// The lookup indexes the plan views answer from, over one immutable plan:
// each built on its first use and then kept, so that taking a view again
// costs nothing more than the view itself. The indexes point into the plan,
// which must outlive them (hold both in one record and share that).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "error/kestavo_error.hpp"
#include "plan/compiled_plan.hpp"
#include "plan/port_paths.hpp"
#include "plan/schedule_view.hpp"
#include "plan/signal_mapping_view.hpp"
#include "plan/variable_space_plan.hpp"

namespace kestavo {

// The six flat vectors of a layout.
enum class LayoutVector : std::uint8_t {
  ContinuousStates,
  ContinuousTangents,
  DiscreteStates,
  Parameters,
  Inputs,
  Outputs,
};
inline constexpr std::array<SignalMapping VectorLayout::*, 6> kLayoutVectors{
    &VectorLayout::continuous_states, &VectorLayout::continuous_tangents, &VectorLayout::discrete_states,
    &VectorLayout::parameters,        &VectorLayout::inputs,              &VectorLayout::outputs,
};

// The seven variable spaces: one per slice plan of the execution plan, and
// the effects.
enum class VariableSpaceKind : std::uint8_t { X, Xdot, Xd, U, P, Y, Effects };
inline constexpr std::size_t kVariableSpaceCount = 7;

// One value made on first need. A build that throws (std::bad_alloc) keeps
// nothing and the next call tries again; concurrent first calls build once.
template <class T>
class LazyIndex {
 public:
  // `make()` returns a std::unique_ptr<const T>.
  template <class Make>
  const T& get(Make&& make) const {
    if (const T* ready = ready_.load(std::memory_order_acquire)) return *ready;
    std::lock_guard lock(mutex_);
    if (!value_) {
      value_ = make();
      ready_.store(value_.get(), std::memory_order_release);
    }
    return *value_;
  }

  // `make()` returns a Result<std::unique_ptr<const T>>; an error is
  // returned and nothing is kept.
  template <class Make>
  Result<const T*> try_get(Make&& make) const {
    if (const T* ready = ready_.load(std::memory_order_acquire)) return ready;
    std::lock_guard lock(mutex_);
    if (!value_) {
      auto made = make();
      if (!made.ok()) return fail(std::move(made).error());
      value_ = std::move(made).value();
      ready_.store(value_.get(), std::memory_order_release);
    }
    return value_.get();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::unique_ptr<const T> value_;
  mutable std::atomic<const T*> ready_{nullptr};
};

class PlanIndexes {
 public:
  explicit PlanIndexes(const CompiledPlan& plan) : plan_(plan) {}
  PlanIndexes(const PlanIndexes&) = delete;
  PlanIndexes& operator=(const PlanIndexes&) = delete;

  const CompiledPlan& plan() const { return plan_; }

  // Port -> path of `signal_to_port` (the later path of a port wins).
  const PortPathIndex& port_paths() const;
  // Path -> port of `signal_to_port`, by hash.
  const PortByPath& ports_by_path() const;
  // Block identifier <-> path over the execution plan's contexts (empty
  // without an execution plan).
  const ScheduleBlockIndex& schedule_blocks() const;
  // One vector of the layout with its ports' paths resolved. The plan must
  // have a layout.
  const ResolvedSignalMapping& mapping(LayoutVector vector) const;
  // The variable space. The plan must have an execution plan, except for
  // the effects. A plan that contradicts itself fails the space; nothing is
  // kept then, and the next call fails alike.
  Result<const VariableSpacePlan*> space(VariableSpaceKind kind) const;

 private:
  const CompiledPlan& plan_;
  LazyIndex<PortPathIndex> port_paths_;
  LazyIndex<PortByPath> ports_by_path_;
  LazyIndex<ScheduleBlockIndex> schedule_blocks_;
  std::array<LazyIndex<ResolvedSignalMapping>, kLayoutVectors.size()> mappings_;
  std::array<LazyIndex<VariableSpacePlan>, kVariableSpaceCount> spaces_;
};

}  // namespace kestavo
