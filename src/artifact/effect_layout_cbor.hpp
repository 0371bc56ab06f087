#pragma once
// CBOR form of the effect layout: {"effect_layout": {path: [offset,
// shape]}, "ordered_paths": [path, ...], "total_size": n}. Nothing is
// checked between the three.

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/effect_layout.hpp"

namespace kestavo {

void write_effect_layout(CborWriter& w, const EffectLayout& layout);
CborResult<EffectLayout> read_effect_layout(CborReader& r);

// As a field codec.
struct EffectLayoutCborCodec {
  using value_type = EffectLayout;
  static void write(CborWriter& w, const EffectLayout& layout) { write_effect_layout(w, layout); }
  static CborResult<EffectLayout> read(CborReader& r) { return read_effect_layout(r); }
};

}  // namespace kestavo
