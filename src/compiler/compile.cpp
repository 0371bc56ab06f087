#include "compiler/compile.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "compiler/context.hpp"
#include "compiler/execution_plan.hpp"
#include "compiler/jacobian.hpp"
#include "compiler/layout.hpp"
#include "compiler/materialize.hpp"
#include "compiler/programs.hpp"
#include "compiler/routing.hpp"
#include "compiler/schedule.hpp"
#include "compiler/slices.hpp"
#include "compiler/validate.hpp"
#include "ir/op_registry.hpp"

namespace kestavo {

namespace {

// Steps 3 to 15, on a description whose queries are prepared.
// `context` is the context of `system` with the queries' additions, which
// leave its effects and resources as they are.
Result<CompiledPlan> compile_prepared(const SystemIr& system, std::optional<CompileContext> context,
                                      std::vector<JacobianPlan> jacobian_plans) {
  // Step 3: the operation check looks operations up without building the
  // registry.
  (void)op_registry();
  std::vector<Diagnostic> diagnostics = validate(*context);

  // Step 4: errors end the compile with the findings alone.
  const bool has_errors = std::any_of(diagnostics.begin(), diagnostics.end(),
                                      [](const Diagnostic& d) { return d.level == DiagnosticLevel::Error; });
  if (has_errors) return CompiledPlan::diagnostics_only(std::move(diagnostics));

  // Steps 5 to 9.
  Topology topology;
  MaterializedMaps maps;
  KS_TRY_VOID(materialize_topology(*context, topology, maps));
  // The block programs ahead of their turn, while the context is at hand:
  // they read its blocks by index, and fail on nothing. The rest of it goes
  // first, which lowers the compile's peak.
  release_all_but_blocks(*context);
  BlockProgramMap block_programs = build_block_programs(*context, maps.block_interfaces);
  InterfaceGuesses guesses = guess_interfaces(*context, topology, maps.block_interfaces);
  // With one block per key every block has its program, and the programs
  // hold the effects: without one among them, the effects' layout is empty
  // and the description is not walked for it.
  const bool no_effects = context->blocks.size() == context->blocks_by_key.size() &&
                          std::all_of(block_programs.begin(), block_programs.end(),
                                      [](const auto& entry) { return entry.second.effects.empty(); });
  // Known from the context's walk: without any, the hierarchy is not
  // walked again for them.
  const bool has_resources = context->has_resources;
  // Nothing past here reads it.
  context.reset();
  Routing routing = KS_TRY(build_routing(topology));
  VectorLayout layout = KS_TRY(vector_layout_from_topology(topology, topology.root()));
  ExecutionSchedule schedule = KS_TRY(build_schedule(topology, routing.routes));
  ExecutionPlan execution_plan = KS_TRY(
      execution_plan_from_analysis(topology, routing.routes, schedule.order, layout, maps.block_interfaces, &guesses));
  guesses = {};

  // Steps 10 to 14; the slices, the compile's largest step in memory, ahead
  // of the copy of the order.
  ExecutionSlices execution_slices = KS_TRY(build_execution_slices(topology, execution_plan, block_programs));
  std::vector<BlockId> execution_order = schedule.order;
  EffectLayout effect_layout = no_effects ? EffectLayout{} : KS_TRY(build_effect_layout(system));
  ResourceIrMap resources = has_resources ? system.all_resources() : ResourceIrMap{};

  // Step 15: past the gate, the findings are warnings and infos only.
  CompiledPlan plan;
  plan.routing = std::move(routing);
  plan.schedule = std::move(schedule);
  plan.layout = std::move(layout);
  plan.execution_plan = std::move(execution_plan);
  plan.execution_order = std::move(execution_order);
  plan.execution_slices = std::move(execution_slices);
  plan.jacobian_plans = std::move(jacobian_plans);
  static_cast<MaterializedMaps&>(plan) = std::move(maps);
  plan.block_programs = std::move(block_programs);
  plan.resources = std::move(resources);
  plan.effect_layout = std::move(effect_layout);
  plan.diagnostics = std::move(diagnostics);
  return plan;
}

}  // namespace

Result<CompiledPlan> compile_system_ir_inner(const SystemIr& system) {
  std::optional<CompileContext> context(build_compile_context(system));
  // Without a query nothing is expanded and the description is read as it is.
  if (!context->has_jacobian_queries) return compile_prepared(system, std::move(context), {});

  // Steps 1 and 2: the queries are expanded against the description as
  // declared, and their leaf ports and connections added to the context,
  // which the steps after read. The description is not copied: what they
  // read of it besides (effects, resources) the additions leave as it is.
  std::vector<JacobianPlan> jacobian_plans = KS_TRY(prepare_jacobian_queries(*context));
  return compile_prepared(system, std::move(context), std::move(jacobian_plans));
}

}  // namespace kestavo
