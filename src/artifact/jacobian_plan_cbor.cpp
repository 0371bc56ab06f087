#include "artifact/jacobian_plan_cbor.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "ir/expr_codec.hpp"
#include "ir/system_ir_record.hpp"

namespace kestavo {
namespace {

using LeafInput = std::pair<std::string, std::string>;

struct RequestCodec {
  static void write(CborWriter& w, const JacobianRequestIr& q) { write_jacobian_request(w, q); }
  static CborResult<JacobianRequestIr> read(CborReader& r) { return read_jacobian_request(r); }
};

// A text item of a leaf pair; anything else, a byte of a byte-string pair
// included, is refused expecting "a string".
struct LeafTextElem {
  using value_type = std::string;
  static void write(CborWriter& w, const std::string& s) { w.text(s); }
  static CborResult<std::string> read(CborReader& r) {
    const CborHead h = KS_TRY(r.next_untagged());
    if (h.type != CborHead::Type::Text) {
      return semantic_error(invalid_type_message(CborReader::describe(h), "a string"));
    }
    std::string out;
    KS_TRY_VOID(r.read_string_after(h, out));
    return out;
  }
  static CborResult<std::string> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "a string")); }
};

// [path, name] pairs.
using LeafInputsCodec = ListCodec<PairCodec<LeafInput, LeafTextElem, LeafTextElem>>;

struct PlanElem {
  using value_type = JacobianPlan;
  static void write(CborWriter& w, const JacobianPlan& p) { write_jacobian_plan(w, p); }
  static CborResult<JacobianPlan> read(CborReader& r) { return read_jacobian_plan(r); }
  static CborResult<JacobianPlan> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "struct JacobianPlan")); }
};

}  // namespace

template <>
struct RecordFields<JacobianPlan> {
  static constexpr auto fields = std::tuple{
      field<RequestCodec>("request", &JacobianPlan::request, kRequired),
      field<ExprCodec>("expression", &JacobianPlan::expression, kRequired),
      field<LeafInputsCodec>("leaf_inputs", &JacobianPlan::leaf_inputs, kRequired),
  };
};

void write_jacobian_request(CborWriter& w, const JacobianRequestIr& request) { write_record_cbor(w, request); }
void write_jacobian_plan(CborWriter& w, const JacobianPlan& plan) { write_record_cbor(w, plan); }

void write_jacobian_plans(CborWriter& w, const std::vector<JacobianPlan>& plans) {
  ListCodec<PlanElem>::write(w, plans);
}

CborResult<JacobianRequestIr> read_jacobian_request(CborReader& r) { return read_record_cbor<JacobianRequestIr>(r); }
CborResult<JacobianPlan> read_jacobian_plan(CborReader& r) { return read_record_cbor<JacobianPlan>(r); }

CborResult<std::vector<JacobianPlan>> read_jacobian_plans(CborReader& r) { return ListCodec<PlanElem>::read(r); }

}  // namespace kestavo
