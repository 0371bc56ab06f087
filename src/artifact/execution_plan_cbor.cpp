/*
 * Instantiates the execution plan's CBOR record codec from its field list.
 */
#include "artifact/execution_plan_cbor.hpp"

#include "artifact/execution_plan_record.hpp"

namespace kestavo {

template struct RecordCborCodec<ExecutionPlan>;

}  // namespace kestavo
