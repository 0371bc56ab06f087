#include "artifact/effect_layout_cbor.hpp"

#include "artifact/effect_layout_record.hpp"
#include "codec/record.hpp"

namespace kestavo {

void write_effect_layout(CborWriter& w, const EffectLayout& layout) { write_record_cbor(w, layout); }

CborResult<EffectLayout> read_effect_layout(CborReader& r) { return read_record_cbor<EffectLayout>(r); }

}  // namespace kestavo
