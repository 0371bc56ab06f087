#include "artifact/execution_plan_cbor.hpp"

#include <string>
#include <tuple>

#include "artifact/cbor_containers.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/slice_plan_cbor.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

// [name, start, shape]: the name first, unlike a slice plan's entries.
using NamedSliceListCodec = ListCodec<TripleCodec<NamedSlice, TextCodec, U64Codec, TaggedDimElem>>;

// Output name to "state" or "input"; any text is carried.
using OutputSourcesCodec = MapCodec<std::map<std::string, std::string, std::less<>>, TextCodec, TextCodec>;

struct BlockContextElem : RecordCborCodec<BlockContext> {
  static CborResult<BlockContext> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "struct BlockContext")); }
};

}  // namespace

template <>
struct RecordFields<BlockContext> {
  static constexpr auto fields = std::tuple{
      field<BlockIdCodec>("block_id", &BlockContext::block_id, kRequired),
      field<TextCodec>("block_name", &BlockContext::block_name, kRequired),
      field<TextCodec>("block_path", &BlockContext::block_path, kRequired),
      field<NamedPortListCodec>("input_routes", &BlockContext::input_routes, kRequired),
      field<NamedSliceListCodec>("state_slices", &BlockContext::state_slices, kRequired),
      field<NamedSliceListCodec>("discrete_state_slices", &BlockContext::discrete_state_slices, kRequired),
      field<NamedSliceListCodec>("param_slices", &BlockContext::param_slices, kRequired),
      field<NamedPortListCodec>("output_ports", &BlockContext::output_ports, kRequired),
      field<NamedPortListCodec>("state_port_ids", &BlockContext::state_port_ids, kRequired),
      field<NamedPortListCodec>("dstate_port_ids", &BlockContext::dstate_port_ids, kRequired),
      field<OutputSourcesCodec>("output_sources", &BlockContext::output_sources, kRequired),
  };
};

template <>
struct RecordFields<ExecutionPlan> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<BlockContextElem>>("contexts", &ExecutionPlan::contexts, kRequired),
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

template struct RecordCborCodec<ExecutionPlan>;
template struct RecordCborCodec<BlockContext>;

}  // namespace kestavo
