#pragma once
// The block context's field list (codec/record.hpp), shared by its CBOR form
// and its Python view.

#include <string_view>
#include <tuple>

#include "artifact/id_containers.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "model_codec/types_cbor.hpp"
#include "plan/execution_plan.hpp"

namespace kestavo {

// [name, start, shape]: the name first, unlike a slice plan's entries.
using NamedSliceListCodec = ListCodec<TripleCodec<NamedSlice, TextCodec, U64Codec, TaggedDimCodec>>;

template <>
struct RecordFields<BlockContext> {
  static constexpr std::string_view expecting = "struct BlockContext";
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
      // Output name to "state" or "input"; any text is carried.
      field<TextMapCodec>("output_sources", &BlockContext::output_sources, kRequired),
  };
};

}  // namespace kestavo
