#include "artifact/jacobian_plan_cbor.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "ir/expr_codec.hpp"
#include "ir/system_ir_record.hpp"

namespace kestavo {
namespace {

using LeafInput = std::pair<std::string, std::string>;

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

}  // namespace

template <>
struct RecordFields<JacobianPlan> {
  static constexpr std::string_view expecting = "struct JacobianPlan";
  static constexpr auto fields = std::tuple{
      field<RecordCborCodec<JacobianRequestIr>>("request", &JacobianPlan::request, kRequired),
      field<ExprCodec>("expression", &JacobianPlan::expression, kRequired),
      field<LeafInputsCodec>("leaf_inputs", &JacobianPlan::leaf_inputs, kRequired),
  };
};

template struct RecordCborCodec<JacobianRequestIr>;
template struct RecordCborCodec<JacobianPlan>;

}  // namespace kestavo
