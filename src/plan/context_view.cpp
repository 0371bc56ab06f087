/*
 * Indexes slice names by their first position and matches a port path by trying each suffix that
 * follows a "::", keeping the earliest slice found.
 */
#include "plan/context_view.hpp"

#include "model/path.hpp"

namespace kestavo {

SliceNameIndex::SliceNameIndex(const NamedSliceRange& slices) : slices_(slices) {
  first_.reserve(slices.size());
  // emplace keeps the first index of a repeated name, since a later emplace of the same key does
  // nothing.
  for (std::size_t i = 0; i < slices.size(); ++i) first_.emplace(slices[i].name, i);
}

std::optional<std::size_t> SliceNameIndex::match(std::string_view port_path) const {
  if (first_.empty()) return std::nullopt;
  std::size_t best = slices_.size();
  for (std::size_t p = 2; p <= port_path.size(); ++p) {
    if (port_path[p - 2] != ':' || port_path[p - 1] != ':') continue;
    auto it = first_.find(port_path.substr(p));
    if (it != first_.end() && it->second < best) best = it->second;
  }
  if (best < slices_.size()) return best;
  return std::nullopt;
}

std::string member_path(std::string_view block_path, std::string_view name) {
  return make_port_path(block_path, name);
}

}  // namespace kestavo
