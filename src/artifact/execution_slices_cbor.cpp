#include "artifact/execution_slices_cbor.hpp"

#include <string>
#include <tuple>
#include <vector>

#include "artifact/cbor_containers.hpp"
#include "artifact/execution_slices_record.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

struct BlockSliceElem {
  using value_type = BlockExecutionSlice;
  static void write(CborWriter& w, const BlockExecutionSlice& b) { write_block_execution_slice(w, b); }
  static CborResult<BlockExecutionSlice> read(CborReader& r) { return read_block_execution_slice(r); }
  static CborResult<BlockExecutionSlice> read_byte(std::uint8_t b) {
    return fail(byte_refusal(b, "struct BlockExecutionSlice"));
  }
};

struct SliceCodec {
  static void write(CborWriter& w, const ExecutionSlice& s) { write_execution_slice(w, s); }
  static CborResult<ExecutionSlice> read(CborReader& r) { return read_execution_slice(r); }
};

}  // namespace

template <>
struct RecordFields<ExecutionSlice> {
  static constexpr auto fields = std::tuple{
      field<ListCodec<BlockSliceElem>>("blocks", &ExecutionSlice::blocks, kRequired),
  };
};

template <>
struct RecordFields<ExecutionSlices> {
  static constexpr auto fields = std::tuple{
      field<SliceCodec>("full", &ExecutionSlices::full, kRequired),
      field<SliceCodec>("continuous", &ExecutionSlices::continuous, kRequired),
      field<SliceCodec>("dynamics", &ExecutionSlices::dynamics, kRequired),
      field<SliceCodec>("transition", &ExecutionSlices::transition, kRequired),
      field<SliceCodec>("constraint", &ExecutionSlices::constraint, kRequired),
      field<SliceCodec>("observation", &ExecutionSlices::observation, kRequired),
  };
};

void write_execution_slices(CborWriter& w, const ExecutionSlices& slices) { write_record_cbor(w, slices); }
void write_execution_slice(CborWriter& w, const ExecutionSlice& slice) { write_record_cbor(w, slice); }
void write_block_execution_slice(CborWriter& w, const BlockExecutionSlice& block) { write_record_cbor(w, block); }

CborResult<ExecutionSlices> read_execution_slices(CborReader& r) { return read_record_cbor<ExecutionSlices>(r); }
CborResult<ExecutionSlice> read_execution_slice(CborReader& r) { return read_record_cbor<ExecutionSlice>(r); }
CborResult<BlockExecutionSlice> read_block_execution_slice(CborReader& r) {
  return read_record_cbor<BlockExecutionSlice>(r);
}

}  // namespace kestavo
