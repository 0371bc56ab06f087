/*
 * Resolves each port of a signal mapping to a path once, keeps the entries in the mapping's order
 * and indexes them by path; the repr and dynamics helpers read only sizes.
 */
#include "plan/signal_mapping_view.hpp"

#include "plan/model_dimensions.hpp"

namespace kestavo {

ResolvedSignalMapping::ResolvedSignalMapping(const SignalMapping& mapping, const PortPathOf& path_of) {
  entries_.reserve(mapping.port_layout.size());
  for (const auto& [port, slot] : mapping.port_layout) {
    // path_of is called once per port, with slot.first as the start and slot.second as the shape.
    entries_.push_back(MappingEntry{path_of(port), slot.first, slot.second});
  }
  // The index is built only after entries_ is complete, because a later push_back could reallocate
  // the strings the views point into.
  index_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // emplace keeps the first entry of a repeated path, as a scan would find it.
    index_.emplace(std::string_view(entries_[i].path), i);
  }
}

const MappingEntry* ResolvedSignalMapping::find(std::string_view path) const {
  auto it = index_.find(path);
  // The stored position indexes entries_, which is not changed after construction.
  return it == index_.end() ? nullptr : &entries_[it->second];
}

std::string signal_mapping_repr(const SignalMapping& mapping) {
  return "SignalMapping(items=" + std::to_string(mapping.port_layout.size()) +
         ", total_size=" + std::to_string(mapping.total_size) + ")";
}

std::string vector_layout_repr(const VectorLayout& layout) {
  return "VectorLayout(" + dimension_sizes_text(ModelDimensions::of(layout)) + ")";
}

// A nonzero total size means the continuous-state vector has at least one element.
bool has_continuous_dynamics(const VectorLayout& layout) { return layout.continuous_states.total_size != 0; }

bool has_discrete_dynamics(const VectorLayout& layout) { return layout.discrete_states.total_size != 0; }

}  // namespace kestavo
