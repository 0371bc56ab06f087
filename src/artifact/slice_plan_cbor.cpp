/*
 * Instantiates the slice plan's CBOR record codec from its field list.
 */
#include "artifact/slice_plan_cbor.hpp"

#include "artifact/slice_plan_record.hpp"

namespace kestavo {

template struct RecordCborCodec<SlicePlan>;

}  // namespace kestavo
