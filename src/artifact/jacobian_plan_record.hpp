#pragma once
// The Jacobian plan's field list (codec/record.hpp); its request's is the
// description's (ir/system_ir_record.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"
#include "ir/system_ir_record.hpp"
#include "plan/jacobian_plan.hpp"

namespace kestavo {
namespace jacobian_plan_codecs {

// A text item of a leaf pair; anything else, a byte of a byte-string pair
// included, is refused expecting "a string".
struct LeafTextElem {
  static constexpr std::string_view written_kind = "text";
  using value_type = std::string;
  static void write(CborWriter& w, const std::string& s) { w.text(s); }
  static CborResult<std::string> read(CborReader& r);
  static CborResult<std::string> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "a string")); }
};

// [path, name] pairs.
using LeafInputsCodec = ListCodec<PairCodec<std::pair<std::string, std::string>, LeafTextElem, LeafTextElem>>;

}  // namespace jacobian_plan_codecs

template <>
struct RecordFields<JacobianPlan> {
  static constexpr std::string_view expecting = "struct JacobianPlan";
  static constexpr auto fields = std::tuple{
      field<RecordCborCodec<JacobianRequestIr>>("request", &JacobianPlan::request, kRequired),
      field<ExprCodec>("expression", &JacobianPlan::expression, kRequired),
      field<jacobian_plan_codecs::LeafInputsCodec>("leaf_inputs", &JacobianPlan::leaf_inputs, kRequired),
  };
};

}  // namespace kestavo
