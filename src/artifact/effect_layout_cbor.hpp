#pragma once
// CBOR form of the effect layout: {"effect_layout": {path: [offset,
// shape]}, "ordered_paths": [path, ...], "total_size": n}. Nothing is
// checked between the three.

#include "codec/record.hpp"
#include "plan/effect_layout.hpp"

namespace kestavo {

extern template struct RecordCborCodec<EffectLayout>;

}  // namespace kestavo
