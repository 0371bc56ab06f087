#pragma once
// The execution-plan pass and its slice-plan builder for block ports.
//
// Contexts follow the execution order given; every slice plan is sorted by
// start, ties kept in the slot order of the ports; root inputs and outputs
// come in name order.

#include <cstdint>
#include <vector>

#include "compiler/context.hpp"
#include "error/kestavo_error.hpp"
#include "plan/execution_plan.hpp"
#include "plan/materialized_maps.hpp"
#include "plan/vector_layout.hpp"
#include "topology/topology.hpp"

namespace kestavo {

// `routes` maps each routed sink port to its resolved source; `order` is
// the schedule's; `interfaces` are materialisation's, by block path.
// `guesses`, when given, holds by block slot the place of an entry of
// `interfaces` likely to be the block's (or none); one whose key is not the
// block's path is passed over for a search.
using InterfaceGuesses = std::vector<std::uint32_t>;
Result<ExecutionPlan> execution_plan_from_analysis(const Topology& topology, const PortLinks& routes,
                                                   const std::vector<BlockId>& order, const VectorLayout& layout,
                                                   const BlockInterfaceMap& interfaces,
                                                   const InterfaceGuesses* guesses = nullptr);
// The guesses for a topology filled from `ctx` (materialize_topology) and
// the interfaces it made.
InterfaceGuesses guess_interfaces(const CompileContext& ctx, const Topology& topology,
                                  const BlockInterfaceMap& interfaces);
// The block ports of one mapping, by path; ports owned by systems are left
// out.
Result<SlicePlan> build_block_port_plan(const Topology& topology, const SignalMapping& mapping);

}  // namespace kestavo
