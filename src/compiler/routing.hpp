#pragma once
// The routing pass: the producer of every driven port, and the check that
// every block input, subsystem input and system output is driven.

#include "error/kestavo_error.hpp"
#include "plan/routing.hpp"

namespace kestavo {

class Topology;

// Every sink port is resolved in port-slot order (any error of this is
// reported before an unconnected block input); then the first block input,
// in slot order, left without a route is refused.
Result<Routing> build_routing(const Topology& topology);

}  // namespace kestavo
