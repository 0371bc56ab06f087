#pragma once
// The plan's field list (codec/record.hpp); those of the records its parts
// hold are in their own headers (artifact/plan_field_lists.hpp).

#include <tuple>

#include "artifact/block_program_cbor.hpp"
#include "artifact/effect_layout_cbor.hpp"
#include "artifact/execution_plan_cbor.hpp"
#include "artifact/execution_slices_cbor.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/jacobian_plan_cbor.hpp"
#include "artifact/port_metadata.hpp"
#include "artifact/routing_cbor.hpp"
#include "artifact/schedule_cbor.hpp"
#include "artifact/vector_layout_cbor.hpp"
#include "codec/record.hpp"
#include "ir/block_interface.hpp"
#include "ir/resource_cbor.hpp"
#include "plan/compiled_plan.hpp"
#include "plan/diagnostic_cbor.hpp"

namespace kestavo {

// Key order is declaration order: the order written and the order in which
// a missing key is looked for. Optional parts read null or undefined as
// none; the two default tables left out are empty; the rest are required.
template <>
struct RecordFields<CompiledPlan> {
  static constexpr auto fields = std::tuple{
      field<OptionalCodec<RecordCborCodec<Routing>>>("routing", &CompiledPlan::routing),
      field<OptionalCodec<RecordCborCodec<ExecutionSchedule>>>("schedule", &CompiledPlan::schedule),
      field<OptionalCodec<RecordCborCodec<VectorLayout>>>("layout", &CompiledPlan::layout),
      field<OptionalCodec<RecordCborCodec<ExecutionPlan>>>("execution_plan", &CompiledPlan::execution_plan),
      field<ExecutionOrderCborCodec>("execution_order", &CompiledPlan::execution_order, kRequired),
      field<RecordCborCodec<ExecutionSlices>>("execution_slices", &CompiledPlan::execution_slices, kRequired),
      field<JacobianPlansCborCodec>("jacobian_plans", &CompiledPlan::jacobian_plans, kRequired),
      field<SignalToPortCodec>("signal_to_port", &CompiledPlan::signal_to_port, kRequired),
      field<PortMetadataCborCodec>("port_metadata", &CompiledPlan::port_metadata, kRequired),
      field<DefaultValuesCborCodec>("param_defaults", &CompiledPlan::param_defaults, kRequired),
      field<DefaultValuesCborCodec>("state_defaults", &CompiledPlan::state_defaults),
      field<DefaultValuesCborCodec>("discrete_state_defaults", &CompiledPlan::discrete_state_defaults),
      field<BlockInterfacesCborCodec>("block_interfaces", &CompiledPlan::block_interfaces, kRequired),
      field<BlockProgramsCborCodec>("block_programs", &CompiledPlan::block_programs, kRequired),
      field<ResourcesCborCodec>("resources", &CompiledPlan::resources, kRequired),
      field<RecordCborCodec<EffectLayout>>("effect_layout", &CompiledPlan::effect_layout, kRequired),
      field<DiagnosticsCborCodec>("diagnostics", &CompiledPlan::diagnostics, kRequired),
  };
};

}  // namespace kestavo
