/*
 * Gives the execution plan's nine fields in written order, each paired with the codec that carries
 * it. The block contexts go through a packed list codec. The six slice plans each reuse the
 * SlicePlan record codec. The root's input ports and output routes use the list codecs from
 * id_containers.hpp. RecordCborCodec<ExecutionPlan> in execution_plan_cbor.cpp is built from this
 * list.
 */
#pragma once
// The execution plan's field list (codec/record.hpp).

#include <tuple>

#include "artifact/id_containers.hpp"
#include "artifact/slice_plan_record.hpp"
#include "codec/packed_records.hpp"
#include "codec/record.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

template <>
struct RecordFields<ExecutionPlan> {
  // Because every slice plan shares SlicePlan's codec, each of the six is the map described in
  // slice_plan_cbor.hpp.
  static constexpr auto fields = std::tuple{
      field<PackedListCodec<BlockContext>>("contexts", &ExecutionPlan::contexts, kRequired),
      field<RecordCborCodec<SlicePlan>>("continuous_states_plan", &ExecutionPlan::continuous_states_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("continuous_tangents_plan", &ExecutionPlan::continuous_tangents_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("discrete_states_plan", &ExecutionPlan::discrete_states_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("parameters_plan", &ExecutionPlan::parameters_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("inputs_plan", &ExecutionPlan::inputs_plan, kRequired),
      field<RecordCborCodec<SlicePlan>>("outputs_plan", &ExecutionPlan::outputs_plan, kRequired),
      field<NamedPortListCodec>("input_port_ids", &ExecutionPlan::input_port_ids, kRequired),
      field<PortRouteListCodec>("output_routes", &ExecutionPlan::output_routes, kRequired),
  };
};

}  // namespace kestavo
