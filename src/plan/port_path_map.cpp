/*
 * Keeps path-to-port pairs sorted by key text, each key interned in one TextStore. The Builder
 * appends pairs in any order and finish sorts them once, while emplace inserts one pair at its
 * sorted place. find and at binary-search the keys.
 */
#include "plan/port_path_map.hpp"

#include <algorithm>
#include <stdexcept>

#include "support/sorted_map.hpp"

namespace kestavo {

PortPathMap::PortPathMap(std::initializer_list<value_type> entries) {
  Builder b;
  b.reserve(entries.size());
  for (const auto& [key, port] : entries) b.add(key, port);
  *this = std::move(b).finish();
}

PortPathMap PortPathMap::Builder::finish() && {
  // The later of equal keys is kept, so in the constructor the last duplicate wins.
  sort_keeping_last(map_.entries_, [this](const Entry& a, const Entry& b) { return map_.key(a) < map_.key(b); });
  map_.entries_.shrink_to_fit();
  map_.texts_.shrink_to_fit();
  return std::move(map_);
}

std::vector<PortPathMap::Entry>::const_iterator PortPathMap::lower_bound(std::string_view k) const {
  return std::lower_bound(entries_.begin(), entries_.end(), k,
                          [this](const Entry& e, std::string_view k) { return key(e) < k; });
}

const PortId* PortPathMap::find(std::string_view k) const {
  const auto it = lower_bound(k);
  return it != entries_.end() && key(*it) == k ? &it->port : nullptr;
}

PortId PortPathMap::at(std::string_view k) const {
  const PortId* port = find(k);
  if (!port) throw std::out_of_range("PortPathMap::at");
  return *port;
}

bool PortPathMap::emplace(std::string_view k, PortId port) {
  const auto it = lower_bound(k);
  if (it != entries_.end() && key(*it) == k) return false;
  // The insert position is the lower bound, so the entries stay sorted after insertion.
  const auto at = it - entries_.begin();
  entries_.insert(entries_.begin() + at, Entry{texts_.add(k), port});
  return true;
}

bool operator==(const PortPathMap& a, const PortPathMap& b) {
  // Dereferencing the iterators gives (path text, port) pairs, so keys compare as text rather than
  // by id.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace kestavo
