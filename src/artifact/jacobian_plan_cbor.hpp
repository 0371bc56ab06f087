#pragma once
// CBOR form of the plan's Jacobian plans: an array of maps of "request"
// (the request's fields, shapes in list form), "expression" and
// "leaf_inputs" (an array of [path, name] pairs).

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "plan/jacobian_plan.hpp"

namespace kestavo {

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped. A missing representation is absent; every other key
// is required.
extern template struct RecordCborCodec<JacobianRequestIr>;
extern template struct RecordCborCodec<JacobianPlan>;

// The value of the plan key "jacobian_plans": an array of either length
// form, or a byte string (only an empty one reads).
using JacobianPlansCborCodec = ListCodec<RecordCborCodec<JacobianPlan>>;

}  // namespace kestavo
