/*
 * Gives two field lists. One slice holds a single required field: its block slices as a packed
 * list. The slices record holds six required fields, each a slice read and written through the
 * slice's own record codec. Both instantiations in execution_slices_cbor.cpp are built from these
 * lists.
 */
#pragma once
// The field lists of the execution slices and of one slice
// (codec/record.hpp); a block slice's is beside it
// (plan/execution_slices.hpp).

#include <tuple>

#include "codec/packed_records.hpp"
#include "codec/record.hpp"
#include "plan/execution_slices.hpp"

namespace kestavo {

template <>
struct RecordFields<ExecutionSlice> {
  // A packed list keeps all of a slice's block slices in one compact store rather than as separate
  // records.
  static constexpr auto fields = std::tuple{
      field<PackedListCodec<BlockExecutionSlice>>("blocks", &ExecutionSlice::blocks, kRequired),
  };
};

template <>
struct RecordFields<ExecutionSlices> {
  // The full, continuous, dynamics, transition, constraint and observation slices all share
  // ExecutionSlice's form.
  static constexpr auto fields = std::tuple{
      field<RecordCborCodec<ExecutionSlice>>("full", &ExecutionSlices::full, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("continuous", &ExecutionSlices::continuous, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("dynamics", &ExecutionSlices::dynamics, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("transition", &ExecutionSlices::transition, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("constraint", &ExecutionSlices::constraint, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("observation", &ExecutionSlices::observation, kRequired),
  };
};

}  // namespace kestavo
