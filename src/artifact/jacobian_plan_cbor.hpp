#pragma once
// CBOR form of the plan's Jacobian plans: an array of maps of "request"
// (the request's twelve fields, shapes in list form), "expression" and
// "leaf_inputs" (an array of [path, name] pairs).

#include <vector>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/jacobian_plan.hpp"

namespace kestavo {

void write_jacobian_request(CborWriter& w, const JacobianRequestIr& request);
void write_jacobian_plan(CborWriter& w, const JacobianPlan& plan);
void write_jacobian_plans(CborWriter& w, const std::vector<JacobianPlan>& plans);

// Maps of either length form, keys in any order as text or byte strings,
// unknown keys skipped. A missing representation is absent; every other key
// is required.
CborResult<JacobianRequestIr> read_jacobian_request(CborReader& r);
CborResult<JacobianPlan> read_jacobian_plan(CborReader& r);
// An array of either length form, or a byte string (only an empty one
// reads).
CborResult<std::vector<JacobianPlan>> read_jacobian_plans(CborReader& r);

// The value of the plan key "jacobian_plans", as a field codec.
struct JacobianPlansCborCodec {
  static void write(CborWriter& w, const std::vector<JacobianPlan>& plans) { write_jacobian_plans(w, plans); }
  static CborResult<std::vector<JacobianPlan>> read(CborReader& r) { return read_jacobian_plans(r); }
};

}  // namespace kestavo
