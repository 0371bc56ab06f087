#include "artifact/execution_slices_cbor.hpp"

#include <string>
#include <tuple>
#include <vector>

#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

// An ordered set of texts: written in its (byte) order, read in any order
// with repeats merged.
struct NameSetCodec {
  static void write(CborWriter& w, const SliceNameSet& set) {
    w.array(set.size());
    for (const std::string& name : set) w.text(name);
  }
  static CborResult<SliceNameSet> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    SliceNameSet out;
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      out.insert(KS_TRY(read_list_element<TextCodec>(r, list)));
    }
    return out;
  }
};

struct BlockSliceElem : RecordCborCodec<BlockExecutionSlice> {
  static CborResult<BlockExecutionSlice> read_byte(std::uint8_t b) {
    return fail(byte_refusal(b, "struct BlockExecutionSlice"));
  }
};

}  // namespace

template <>
struct RecordFields<BlockExecutionSlice> {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("block_path", &BlockExecutionSlice::block_path, kRequired),
      field<NameSetCodec>("input_routes", &BlockExecutionSlice::input_routes, kRequired),
      field<NameSetCodec>("state_outputs", &BlockExecutionSlice::state_outputs, kRequired),
      field<NameSetCodec>("input_outputs", &BlockExecutionSlice::input_outputs, kRequired),
      field<NameSetCodec>("dynamics", &BlockExecutionSlice::dynamics, kRequired),
      field<NameSetCodec>("next_step", &BlockExecutionSlice::next_step, kRequired),
      field<NameSetCodec>("constraints", &BlockExecutionSlice::constraints, kRequired),
      field<NameSetCodec>("effects", &BlockExecutionSlice::effects, kRequired),
  };
};

template <>
struct RecordFields<ExecutionSlice> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<BlockSliceElem>>("blocks", &ExecutionSlice::blocks, kRequired),
  };
};

template <>
struct RecordFields<ExecutionSlices> {
  static constexpr auto fields = std::tuple{
      field<RecordCborCodec<ExecutionSlice>>("full", &ExecutionSlices::full, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("continuous", &ExecutionSlices::continuous, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("dynamics", &ExecutionSlices::dynamics, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("transition", &ExecutionSlices::transition, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("constraint", &ExecutionSlices::constraint, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("observation", &ExecutionSlices::observation, kRequired),
  };
};

template struct RecordCborCodec<ExecutionSlices>;
template struct RecordCborCodec<ExecutionSlice>;
template struct RecordCborCodec<BlockExecutionSlice>;

}  // namespace kestavo
