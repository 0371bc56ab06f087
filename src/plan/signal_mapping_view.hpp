#pragma once
// A signal mapping seen by path: every entry with its port's path resolved
// once, in the mapping's order, and an index from path to entry so that a
// lookup by path costs one hash probe instead of a scan.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/ids.hpp"
#include "model/types.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

// The path a view shows for a port: its port path, or its debug text.
using PortPathOf = std::function<std::string(PortId)>;

struct MappingEntry {
  std::string path;
  std::uint64_t start = 0;
  Dimension dim;

  friend bool operator==(const MappingEntry&, const MappingEntry&) = default;
};

class ResolvedSignalMapping {
 public:
  ResolvedSignalMapping(const SignalMapping& mapping, const PortPathOf& path_of);
  // The index points into the entries' texts.
  ResolvedSignalMapping(const ResolvedSignalMapping&) = delete;
  ResolvedSignalMapping& operator=(const ResolvedSignalMapping&) = delete;

  // In the mapping's order (ascending port identifier).
  const std::vector<MappingEntry>& entries() const { return entries_; }
  // The first entry in that order whose path is `path`, or null.
  const MappingEntry* find(std::string_view path) const;

 private:
  std::vector<MappingEntry> entries_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// "SignalMapping(items=2, total_size=5)".
std::string signal_mapping_repr(const SignalMapping& mapping);
// "VectorLayout(x=.., z=.., p=.., u=.., y=..)"; the tangent vector is not shown.
std::string vector_layout_repr(const VectorLayout& layout);

// Whether the continuous-state (discrete-state) vector has any element.
bool has_continuous_dynamics(const VectorLayout& layout);
bool has_discrete_dynamics(const VectorLayout& layout);

}  // namespace kestavo
