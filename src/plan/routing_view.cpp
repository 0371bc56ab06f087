#include "plan/routing_view.hpp"

#include <cstddef>
#include <string>

namespace kestavo {

std::optional<PortId> routed_source(const Routing& routing, PortId sink) {
  const PortId* source = routing.routes.get(sink);
  if (!source) return std::nullopt;
  return *source;
}

PlanQuery<PortId> resolve_routed_source(const Routing& routing, PortId sink, std::string_view sink_path) {
  // Each step of a chain without a repeated port uses another entry, so a
  // walk that takes more steps than there are entries has met a port again.
  const std::size_t limit = routing.routes.size();
  PortId current = sink;
  std::size_t steps = 0;
  while (const PortId* next = routing.routes.get(current)) {
    if (steps == limit) {
      std::string message = "the route chain of sink '";
      message.append(sink_path).append("' comes back to a port it already passed");
      return fail(PlanQueryError{std::move(message)});
    }
    ++steps;
    current = *next;
  }
  return current;
}

}  // namespace kestavo
