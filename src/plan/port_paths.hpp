#pragma once
// Port identifiers back to the paths that name them, for views that show
// ports by path.

#include <string>
#include <unordered_map>

#include "model/ids.hpp"
#include "plan/materialized_maps.hpp"

namespace kestavo {

// Only looked up, never iterated.
using PortPathIndex = std::unordered_map<PortId, std::string>;

// Inverts `signal_to_port`. Of two paths naming one port, the later one in
// the map's (byte) order is kept.
PortPathIndex build_port_path_index(const PortPathMap& signal_to_port);

// The path of `port`, or its debug text ("PortId(3v1)") when it has none.
std::string port_path_or_debug(PortId port, const PortPathIndex& paths);

}  // namespace kestavo
