/*
 * Builds hash lookups in both directions from a PortPathMap, viewing the map's paths in place, so
 * the map must outlive both indexes.
 */
#include "plan/port_paths.hpp"

namespace kestavo {

PortPathIndex build_port_path_index(const PortPathMap& signal_to_port) {
  PortPathIndex paths;
  paths.reserve(signal_to_port.size());
  // insert_or_assign lets a later path in map order replace an earlier one for the same port.
  for (const auto& [path, port] : signal_to_port) paths.insert_or_assign(port, std::string_view(path));
  return paths;
}

PortByPath build_port_by_path(const PortPathMap& signal_to_port) {
  PortByPath ports;
  ports.reserve(signal_to_port.size());
  for (const auto& [path, port] : signal_to_port) ports.emplace(path, port);
  return ports;
}

std::string port_path_or_debug(PortId port, const PortPathIndex& paths) {
  if (!paths.empty()) {
    if (auto it = paths.find(port); it != paths.end()) return std::string(it->second);
  }
  return port.debug();
}

}  // namespace kestavo
