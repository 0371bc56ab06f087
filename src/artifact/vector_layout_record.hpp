/*
 * Declares, for each vector layout record, the keyed fields the record codec reads and writes;
 * every field is required. A signal mapping's port layout is a sorted map from port id to an
 * offset-and-shape pair, encoded as [offset, tagged shape]. The manifold mapping maps port ids to
 * manifold names. The vector layout nests six signal mappings and one manifold mapping, each
 * encoded through the record codec of its own type.
 */
#pragma once
// The field lists of the vector layout and its mappings (codec/record.hpp);
// the signal mapping's is shared by its CBOR form and its Python view.

#include <cstdint>
#include <tuple>
#include <utility>

#include "artifact/id_containers.hpp"
#include "artifact/vector_layout_cbor.hpp"
#include "codec/record.hpp"
#include "model_codec/types_json.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

using PortLayoutCodec = MapCodec<SortedMap<PortId, std::pair<std::uint64_t, Dimension>>, PortIdCodec,
                                      OffsetShapeCodec<std::pair<std::uint64_t, Dimension>>>;

template <>
struct RecordFields<SignalMapping> {
  static constexpr auto fields = std::tuple{
      field<PortLayoutCodec>("port_layout", &SignalMapping::port_layout, kRequired),
      field<U64Codec>("total_size", &SignalMapping::total_size, kRequired),
  };
};

using PortManifoldsCodec = IdKeyedMapCodec<PortIdTag, ManifoldNameCodec>;

template <>
struct RecordFields<ManifoldMapping> {
  static constexpr auto fields = std::tuple{
      field<PortManifoldsCodec>("port_manifolds", &ManifoldMapping::port_manifolds, kRequired),
  };
};

// The seven keys follow the layout's members in order. Each nested value is encoded as a whole
// record with the keys its own field list gives above.
template <>
struct RecordFields<VectorLayout> {
  static constexpr auto fields = std::tuple{
      field<RecordCborCodec<SignalMapping>>("continuous_states", &VectorLayout::continuous_states, kRequired),
      field<RecordCborCodec<SignalMapping>>("continuous_tangents", &VectorLayout::continuous_tangents, kRequired),
      field<RecordCborCodec<SignalMapping>>("discrete_states", &VectorLayout::discrete_states, kRequired),
      field<RecordCborCodec<SignalMapping>>("parameters", &VectorLayout::parameters, kRequired),
      field<RecordCborCodec<SignalMapping>>("inputs", &VectorLayout::inputs, kRequired),
      field<RecordCborCodec<SignalMapping>>("outputs", &VectorLayout::outputs, kRequired),
      field<RecordCborCodec<ManifoldMapping>>("continuous_manifolds", &VectorLayout::continuous_manifolds, kRequired),
  };
};

}  // namespace kestavo
