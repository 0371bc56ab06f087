#pragma once
// The routing pass: the producer of every driven port, and the check that
// every block input, subsystem input and system output is driven.

#include "error/kestavo_error.hpp"
#include "plan/routing.hpp"

namespace kestavo {

class Topology;

// Two passes in port-slot order: first every sink port is resolved (any
// error of this pass is reported before an unconnected block input), then
// the first block input left without a route is refused.
Result<Routing> build_routing(const Topology& topology);

}  // namespace kestavo
