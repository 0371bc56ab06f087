#pragma once
// The effect layout's field list (codec/record.hpp), shared by its CBOR form
// and its Python view.

#include <tuple>

#include "artifact/vector_layout_cbor.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "plan/effect_layout.hpp"

namespace kestavo {

template <>
struct RecordFields<EffectLayout> {
  static constexpr auto fields = std::tuple{
      field<MapCodec<decltype(EffectLayout::effect_layout), TextCodec, OffsetShapeCodec<EffectSlot>>>(
          "effect_layout", &EffectLayout::effect_layout, kRequired),
      field<ListCodec<TextCodec>>("ordered_paths", &EffectLayout::ordered_paths, kRequired),
      field<U64Codec>("total_size", &EffectLayout::total_size, kRequired),
  };
};

}  // namespace kestavo
