// Reads arbitrary bytes as an artifact, through the compression layer. A
// plan that loads is looked at the way the plan's views look at it, and
// must write an artifact that loads to the same bytes again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "artifact/artifact.hpp"
#include "plan/model_dimensions.hpp"
#include "plan/plan_summary.hpp"
#include "plan/port_paths.hpp"
#include "plan/port_views.hpp"
#include "plan/resource_view.hpp"
#include "plan/routing_view.hpp"
#include "plan/schedule_view.hpp"
#include "plan/signal_mapping_view.hpp"
#include "plan/slice_plan_view.hpp"
#include "plan/variable_space_plan.hpp"

namespace {

// Calls each plan view in turn and discards every result. The only thing checked is that none of
// them crashes on a plan that loaded.
void look_at(const kestavo::CompiledPlan& plan) {
  using namespace kestavo;
  (void)plan_has_errors(plan);
  (void)plan_execution_order(plan);
  (void)compiled_plan_repr(plan);
  // The path index is built once from signal_to_port and reused for every port lookup in the next
  // loop.
  const PortPathIndex paths = build_port_path_index(plan.signal_to_port);
  for (const auto& [path, port] : plan.signal_to_port) (void)port_path_or_debug(port, paths);
  for (const auto& [path, port] : plan.port_metadata)
    (void)port_representation(port.get<"manifold">(), port.get<"dim">());
  for (const auto& [path, iface] : plan.block_interfaces) (void)block_program_path(plan, path);
  for (const auto& [path, resource] : plan.resources) (void)resource_view(resource);
  // Routing, layout, execution plan and schedule can each be absent from a loaded plan, so each
  // view that needs one runs only when it is present.
  if (plan.routing) {
    for (const auto& [path, port] : plan.signal_to_port) (void)resolve_routed_source(*plan.routing, port, path);
  }
  if (plan.layout) {
    (void)vector_layout_repr(*plan.layout);
    (void)build_manifold_segments_plan(*plan.layout);
  }
  if (plan.execution_plan) {
    // Each of the three slice plans is printed and turned into a variable space, using the plan's
    // own port metadata and parameter defaults.
    for (const SlicePlan* p : {&plan.execution_plan->continuous_states_plan, &plan.execution_plan->parameters_plan,
                               &plan.execution_plan->outputs_plan}) {
      (void)slice_plan_repr(*p);
      (void)build_variable_space_plan("x", *p, plan.port_metadata, plan.param_defaults);
    }
  }
  if (plan.schedule) {
    // The schedule index is built from the execution plan, then each scheduled block is queried
    // for its position, its dependents and its dependencies.
    const ScheduleBlockIndex index = index_schedule_blocks(plan.execution_plan);
    for (std::string_view path : scheduled_block_paths(*plan.schedule, index)) {
      (void)scheduled_position(*plan.schedule, index, path);
      (void)scheduled_neighbours(*plan.schedule, index, path, ScheduleNeighbours::Dependents);
      (void)scheduled_neighbours(*plan.schedule, index, path, ScheduleNeighbours::Dependencies);
    }
  }
  (void)effect_layout_repr(plan.effect_layout);
  (void)build_effect_space_plan(plan.effect_layout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestavo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Bytes that do not read as an artifact are an expected outcome, not a failure.
  auto plan = read_artifact(input);
  if (!plan.ok()) return 0;
  look_at(*plan);
  auto bytes = write_artifact(*plan);
  if (!bytes.ok()) return 0;  // too deep or too large to be read back
  auto back = read_artifact(*bytes);
  // An artifact this code wrote itself must always read back.
  if (!back.ok()) __builtin_trap();
  auto again = write_artifact(*back);
  // Compares the second write with the first, not with the input bytes, since the input may be
  // encoded differently. Equal bytes show that reading kept everything the writer emits and that
  // writing gives the same output every time.
  if (!again.ok() || *again != *bytes) __builtin_trap();
  return 0;
}
