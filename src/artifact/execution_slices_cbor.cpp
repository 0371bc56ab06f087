/*
 * Instantiates the CBOR record codecs for the execution slices and for one slice.
 */
#include "artifact/execution_slices_cbor.hpp"

#include "artifact/execution_slices_record.hpp"

namespace kestavo {

template struct RecordCborCodec<ExecutionSlices>;
template struct RecordCborCodec<ExecutionSlice>;

}  // namespace kestavo
