#include "plan/context_view.hpp"

namespace kestavo {

SliceNameIndex::SliceNameIndex(const std::vector<NamedSlice>& slices) : slices_(slices) {
  first_.reserve(slices.size());
  for (std::size_t i = 0; i < slices.size(); ++i) first_.emplace(std::string_view(slices[i].name), i);
}

const NamedSlice* SliceNameIndex::match(std::string_view port_path) const {
  if (first_.empty()) return nullptr;
  std::size_t best = slices_.size();
  for (std::size_t p = 2; p <= port_path.size(); ++p) {
    if (port_path[p - 2] != ':' || port_path[p - 1] != ':') continue;
    auto it = first_.find(port_path.substr(p));
    if (it != first_.end() && it->second < best) best = it->second;
  }
  return best < slices_.size() ? &slices_[best] : nullptr;
}

std::string member_path(std::string_view block_path, std::string_view name) {
  std::string out;
  out.reserve(block_path.size() + 2 + name.size());
  out.append(block_path).append("::").append(name);
  return out;
}

}  // namespace kestavo
