#pragma once
// Port identifiers back to the paths that name them, and paths to ports by
// hash, for views that show ports by path.

#include <string>
#include <string_view>
#include <unordered_map>

#include "model/ids.hpp"
#include "plan/materialized_maps.hpp"

namespace kestavo {

// Only looked up, never iterated. The paths are the keys of the map the
// index was built from, viewed in place.
using PortPathIndex = std::unordered_map<PortId, std::string_view>;
using PortByPath = std::unordered_map<std::string_view, PortId>;

// Inverts `signal_to_port`. Of two paths naming one port, the later one in
// the map's (byte) order is kept.
PortPathIndex build_port_path_index(const PortPathMap& signal_to_port);

// `signal_to_port` by hash, its keys viewed in place.
PortByPath build_port_by_path(const PortPathMap& signal_to_port);

// The path of `port`, or its debug text ("PortId(3v1)") when it has none.
std::string port_path_or_debug(PortId port, const PortPathIndex& paths);

}  // namespace kestavo
