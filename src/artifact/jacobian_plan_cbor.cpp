/*
 * Reads the text items of Jacobian leaf-input pairs, and instantiates the record codecs for a
 * Jacobian request and a Jacobian plan.
 */
#include "artifact/jacobian_plan_cbor.hpp"

#include <string>

#include "artifact/jacobian_plan_record.hpp"
#include "codec/value_description.hpp"

namespace kestavo {

// Tags are passed over by next_untagged, and only a text-string head is accepted. Its contents are
// read after the head into a fresh string. Any other head is refused with an invalid-type message
// that describes what was found.
CborResult<std::string> jacobian_plan_codecs::LeafTextElem::read(CborReader& r) {
  const CborHead h = KS_TRY(r.next_untagged());
  if (h.type != CborHead::Type::Text) {
    return semantic_error(invalid_type_message(CborReader::describe(h), "a string"));
  }
  std::string out;
  KS_TRY_VOID(r.read_string_after(h, out));
  return out;
}

template struct RecordCborCodec<JacobianRequestIr>;
template struct RecordCborCodec<JacobianPlan>;

}  // namespace kestavo
