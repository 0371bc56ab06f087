#include "plan/port_paths.hpp"

namespace kestavo {

PortPathIndex build_port_path_index(const PortPathMap& signal_to_port) {
  PortPathIndex paths;
  paths.reserve(signal_to_port.size());
  for (const auto& [path, port] : signal_to_port) paths.insert_or_assign(port, path);
  return paths;
}

std::string port_path_or_debug(PortId port, const PortPathIndex& paths) {
  if (!paths.empty()) {
    if (auto it = paths.find(port); it != paths.end()) return it->second;
  }
  return port.debug();
}

}  // namespace kestavo
