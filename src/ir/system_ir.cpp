#include "ir/system_ir.hpp"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "ir/system_ir_record.hpp"

namespace kestavo {

namespace {

// Whether field f is the map of subsystems, which the walks below take
// level by level rather than by recursion.
template <class F>
inline constexpr bool kSubsystems =
    std::is_same_v<std::remove_cvref_t<decltype(std::declval<const F&>().of(std::declval<const SystemIr&>()))>,
                   SystemIrMap>;

}  // namespace

SystemIr::SystemIr(OwnFieldsTag, const SystemIr& other) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if constexpr (!kSubsystems<std::remove_cvref_t<decltype(f)>>) f.of(*this) = f.of(other);
            }(),
            ...);
      },
      RecordFields<SystemIr>::fields);
}

SystemIr::SystemIr(const SystemIr& other) : SystemIr(OwnFieldsTag{}, other) {
  // Each pending pair is a source system whose subsystems still have to be
  // copied into its already made copy. A copy's subsystem map is filled
  // whole before any pointer into it is kept, since a flat map moves its
  // entries as it grows. Should an allocation fail, the members built so far
  // are torn down by the (iterative) destructors.
  std::vector<std::pair<const SystemIr*, SystemIr*>> pending;
  if (!other.subsystems.empty()) pending.emplace_back(&other, this);
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    SystemIrMap& made = to->subsystems;
    made.reserve(from->subsystems.size());
    // Keys come in ascending order, so each lands at the end.
    for (const auto& [key, child] : from->subsystems) made.try_emplace(key, OwnFieldsTag{}, child);
    auto copy = made.begin();
    for (const auto& [key, child] : from->subsystems) {
      if (!child.subsystems.empty()) pending.emplace_back(&child, &copy->second);
      ++copy;
    }
  }
}

SystemIr& SystemIr::operator=(const SystemIr& other) {
  if (this != &other) {
    SystemIr copy(other);
    swap_fields(copy);
  }
  return *this;
}

SystemIr& SystemIr::operator=(SystemIr&& other) noexcept {
  if (this != &other) {
    // Take `other` over first: it may sit inside this tree, which the old
    // contents (released with `taken`) still own.
    SystemIr taken(std::move(other));
    swap_fields(taken);
  }
  return *this;
}

void SystemIr::swap_fields(SystemIr& other) noexcept {
  std::apply([&](const auto&... f) { (std::swap(f.of(*this), f.of(other)), ...); }, RecordFields<SystemIr>::fields);
}

SystemIr::~SystemIr() {
  if (subsystems.empty()) return;
  // Torn down from the last entry of a map backwards, so no destructor
  // reaches below the next level. A system whose subsystems are still there
  // gives them up first: they become the map being torn down, and the rest
  // of its own map waits, chained through the subsystems of its last entry
  // (the system just emptied, a leaf now). Taking maps apart and erasing
  // last entries allocates nothing, so teardown cannot fail.
  SystemIrMap work = std::move(subsystems);
  SystemIrMap waiting;  // the chain of maps still to be torn down
  for (;;) {
    if (work.empty()) {
      if (waiting.empty()) return;
      work = std::move(waiting);
      waiting = std::move(std::prev(work.end())->second.subsystems);
      continue;
    }
    const auto last = std::prev(work.end());
    SystemIr& system = last->second;
    if (system.subsystems.empty()) {
      work.erase(last);
      continue;
    }
    SystemIrMap below = std::move(system.subsystems);
    system.subsystems = std::move(waiting);
    waiting = std::move(work);
    work = std::move(below);
  }
}

bool operator==(const SystemIr& a, const SystemIr& b) {
  std::vector<std::pair<const SystemIr*, const SystemIr*>> pending{{&a, &b}};
  // Every field but the subsystems, then the subsystems' keys, their
  // systems left to the walk.
  const auto same_level = [](const SystemIr& x, const SystemIr& y) {
    return std::apply(
        [&](const auto&... f) {
          return ([&] {
            if constexpr (kSubsystems<std::remove_cvref_t<decltype(f)>>) {
              return true;
            } else {
              return f.of(x) == f.of(y);
            }
          }() && ...);
        },
        RecordFields<SystemIr>::fields);
  };
  while (!pending.empty()) {
    const SystemIr& x = *pending.back().first;
    const SystemIr& y = *pending.back().second;
    pending.pop_back();
    if (!same_level(x, y) || x.subsystems.size() != y.subsystems.size()) return false;
    auto yi = y.subsystems.begin();
    for (auto xi = x.subsystems.begin(); xi != x.subsystems.end(); ++xi, ++yi) {
      if (xi->first != yi->first) return false;
      pending.emplace_back(&xi->second, &yi->second);
    }
  }
  return true;
}

ResourceIrMap SystemIr::all_resources() const {
  ResourceIrMap out;
  for_each_system_depth_first(*this, [&](const SystemIr& system) {
    for (const auto& [key, resource] : system.resources) out.insert_or_assign(key, resource);
  });
  return out;
}

namespace {

// The items of one list of every system in the hierarchy, depth-first.
template <class T>
std::vector<std::reference_wrapper<const T>> gather(const SystemIr& root, std::vector<T> SystemIrFields::*list) {
  std::vector<std::reference_wrapper<const T>> out;
  for_each_system_depth_first(root, [&](const SystemIr& system) {
    out.insert(out.end(), (system.*list).begin(), (system.*list).end());
  });
  return out;
}

}  // namespace

std::vector<std::reference_wrapper<const ConnectionIr>> SystemIr::all_connections() const {
  return gather(*this, &SystemIr::connections);
}

std::vector<std::reference_wrapper<const PortIr>> SystemIr::all_system_inputs() const {
  return gather(*this, &SystemIr::system_inputs);
}

std::vector<std::reference_wrapper<const PortIr>> SystemIr::all_system_outputs() const {
  return gather(*this, &SystemIr::system_outputs);
}

IrSignalIndex SystemIr::signal_index() const {
  IrSignalIndex index;
  collect_signals(*this, index);
  return index;
}

void collect_blocks(const SystemIr& system, BlockIrMap& out) {
  for_each_system_depth_first(system, [&](const SystemIr& s) {
    for (const auto& [key, block] : s.blocks) out.insert_or_assign(key, block);
  });
}

}  // namespace kestavo
