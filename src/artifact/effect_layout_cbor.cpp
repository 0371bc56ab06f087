#include "artifact/effect_layout_cbor.hpp"

#include <tuple>

#include "artifact/cbor_containers.hpp"
#include "artifact/vector_layout_cbor.hpp"
#include "codec/record.hpp"

namespace kestavo {

template <>
struct RecordFields<EffectLayout> {
  static constexpr auto fields = std::tuple{
      field<MapCodec<decltype(EffectLayout::effect_layout), TextElem, OffsetShapeCodec<EffectSlot>>>(
          "effect_layout", &EffectLayout::effect_layout, kRequired),
      field<ListCodec<TextElem>>("ordered_paths", &EffectLayout::ordered_paths, kRequired),
      field<U64Elem>("total_size", &EffectLayout::total_size, kRequired),
  };
};

void write_effect_layout(CborWriter& w, const EffectLayout& layout) { write_record_cbor(w, layout); }

CborResult<EffectLayout> read_effect_layout(CborReader& r) { return read_record_cbor<EffectLayout>(r); }

}  // namespace kestavo
