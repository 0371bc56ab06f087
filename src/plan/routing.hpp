#pragma once
// For every routed sink port, the port that really produces its value.

#include "model/port_links.hpp"

namespace kestavo {

struct Routing {
  // Keyed by the topology's port slots: an entry for each Input, SystemInput
  // and SystemOutput port that has a recorded source. Resolved sources are
  // block ports or inputs of the root system.
  PortLinks routes;

  friend bool operator==(const Routing&, const Routing&) = default;
};

}  // namespace kestavo
