#include "artifact/vector_layout_cbor.hpp"

#include <tuple>

#include "artifact/id_containers.hpp"
#include "artifact/vector_layout_record.hpp"
#include "codec/record.hpp"
#include "ir/system_ir_record.hpp"

namespace kestavo {
namespace {

using PortManifoldsCodec = IdKeyedMapCodec<PortIdTag, ManifoldNameCodec>;

}  // namespace

template <>
struct RecordFields<ManifoldMapping> {
  static constexpr auto fields = std::tuple{
      field<PortManifoldsCodec>("port_manifolds", &ManifoldMapping::port_manifolds, kRequired),
  };
};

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

template struct RecordCborCodec<SignalMapping>;

template struct RecordCborCodec<VectorLayout>;

}  // namespace kestavo
