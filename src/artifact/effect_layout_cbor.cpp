/*
 * Instantiates the effect layout's record codec here, matching the header's extern declaration.
 */
#include "artifact/effect_layout_cbor.hpp"

#include "artifact/effect_layout_record.hpp"

namespace kestavo {

template struct RecordCborCodec<EffectLayout>;

}  // namespace kestavo
