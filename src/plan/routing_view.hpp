#pragma once
// Queries of a routing table by sink port, as the routing view asks them.

#include <optional>
#include <string_view>

#include "model/ids.hpp"
#include "plan/plan_query_error.hpp"
#include "plan/routing.hpp"

namespace kestavo {

// The source recorded for `sink` (one step), or nothing.
std::optional<PortId> routed_source(const Routing& routing, PortId sink);

// Follows the routes from `sink` until a port without one and returns that
// port (`sink` itself when it has none). A chain that comes back to a port
// it already passed is refused with a message naming `sink_path`.
PlanQuery<PortId> resolve_routed_source(const Routing& routing, PortId sink, std::string_view sink_path);

}  // namespace kestavo
