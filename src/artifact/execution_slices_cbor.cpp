#include "artifact/execution_slices_cbor.hpp"

#include <tuple>

#include "codec/packed_records.hpp"

namespace kestavo {

template <>
struct RecordFields<ExecutionSlice> {
  static constexpr auto fields = std::tuple{
      field<PackedListCodec<BlockExecutionSlice>>("blocks", &ExecutionSlice::blocks, kRequired),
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

}  // namespace kestavo
