#pragma once
// The product of a compile: every record the runtime, the plan views and the
// artifact need, owned by value. Identifiers (BlockId, PortId) are keys of
// the compile's topology, which is not kept; they mean something only
// together with the paths kept here.

#include <optional>
#include <vector>

#include "ir/system_ir.hpp"
#include "model/ids.hpp"
#include "plan/block_program.hpp"
#include "plan/diagnostic.hpp"
#include "plan/effect_layout.hpp"
#include "plan/execution_plan.hpp"
#include "plan/execution_schedule.hpp"
#include "plan/execution_slices.hpp"
#include "plan/jacobian_plan.hpp"
#include "plan/materialized_maps.hpp"
#include "plan/routing.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

// The lookup maps (signal_to_port, port_metadata, the defaults of each kind,
// block_interfaces) are kept as materialisation filled them.
struct CompiledPlan : MaterializedMaps {
  // Absent only in a plan that carries nothing but diagnostics.
  std::optional<Routing> routing;
  std::optional<ExecutionSchedule> schedule;
  std::optional<VectorLayout> layout;
  std::optional<ExecutionPlan> execution_plan;
  std::vector<BlockId> execution_order;  // a copy of schedule->order
  ExecutionSlices execution_slices;
  std::vector<JacobianPlan> jacobian_plans;  // by request block path
  BlockProgramMap block_programs;
  ResourceIrMap resources;
  EffectLayout effect_layout;
  std::vector<Diagnostic> diagnostics;  // errors first, then warnings, then infos

  // A plan holding only `diagnostics`: the four optional parts absent,
  // everything else empty.
  static CompiledPlan diagnostics_only(std::vector<Diagnostic> diagnostics);

  // The base's comparison would compare the maps alone.
  bool operator==(const CompiledPlan&) const = delete;
};

}  // namespace kestavo
