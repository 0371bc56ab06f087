#include "artifact/execution_plan_cbor.hpp"

#include <tuple>

#include "artifact/cbor_containers.hpp"
#include "artifact/execution_plan_record.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/slice_plan_cbor.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

struct BlockContextElem {
  using value_type = BlockContext;
  static void write(CborWriter& w, const BlockContext& c) { write_block_context(w, c); }
  static CborResult<BlockContext> read(CborReader& r) { return read_block_context(r); }
  static CborResult<BlockContext> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "struct BlockContext")); }
};

}  // namespace

template <>
struct RecordFields<ExecutionPlan> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<BlockContextElem>>("contexts", &ExecutionPlan::contexts, kRequired),
      field<SlicePlanCborCodec>("continuous_states_plan", &ExecutionPlan::continuous_states_plan, kRequired),
      field<SlicePlanCborCodec>("continuous_tangents_plan", &ExecutionPlan::continuous_tangents_plan, kRequired),
      field<SlicePlanCborCodec>("discrete_states_plan", &ExecutionPlan::discrete_states_plan, kRequired),
      field<SlicePlanCborCodec>("parameters_plan", &ExecutionPlan::parameters_plan, kRequired),
      field<SlicePlanCborCodec>("inputs_plan", &ExecutionPlan::inputs_plan, kRequired),
      field<SlicePlanCborCodec>("outputs_plan", &ExecutionPlan::outputs_plan, kRequired),
      field<NamedPortListCodec>("input_port_ids", &ExecutionPlan::input_port_ids, kRequired),
      field<PortRouteListCodec>("output_routes", &ExecutionPlan::output_routes, kRequired),
  };
};

void write_execution_plan(CborWriter& w, const ExecutionPlan& plan) { write_record_cbor(w, plan); }
void write_block_context(CborWriter& w, const BlockContext& context) { write_record_cbor(w, context); }

CborResult<ExecutionPlan> read_execution_plan(CborReader& r) { return read_record_cbor<ExecutionPlan>(r); }
CborResult<BlockContext> read_block_context(CborReader& r) { return read_record_cbor<BlockContext>(r); }

}  // namespace kestavo
