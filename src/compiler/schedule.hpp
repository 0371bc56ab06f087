#pragma once
// The schedule pass: block order by direct-feedthrough dependencies, and the
// refusal of algebraic loops.

#include "error/kestavo_error.hpp"
#include "plan/execution_schedule.hpp"
#include "topology/topology.hpp"

namespace kestavo {

// `routes`: sink port -> resolved source port, as routing made them.
Result<ExecutionSchedule> build_schedule(const Topology& topology, const PortLinks& routes);

}  // namespace kestavo
