#include "artifact/vector_layout_cbor.hpp"

#include <tuple>

#include "artifact/id_containers.hpp"
#include "codec/record.hpp"
#include "ir/system_ir_record.hpp"
#include "model/types_cbor.hpp"

namespace kestavo {
namespace {

using PortLayoutCodec = IdKeyedMapCodec<PortIdTag, OffsetShapeCodec<std::pair<std::uint64_t, Dimension>>>;
using PortManifoldsCodec = IdKeyedMapCodec<PortIdTag, ManifoldNameCodec>;

}  // namespace

template <>
struct RecordFields<SignalMapping> {
  static constexpr auto fields = std::tuple{
      field<PortLayoutCodec>("port_layout", &SignalMapping::port_layout, kRequired),
      field<U64Codec>("total_size", &SignalMapping::total_size, kRequired),
  };
};

template <>
struct RecordFields<ManifoldMapping> {
  static constexpr auto fields = std::tuple{
      field<PortManifoldsCodec>("port_manifolds", &ManifoldMapping::port_manifolds, kRequired),
  };
};

namespace {

struct ManifoldMappingCodec {
  static void write(CborWriter& w, const ManifoldMapping& m) { write_record_cbor(w, m); }
  static CborResult<ManifoldMapping> read(CborReader& r) { return read_record_cbor<ManifoldMapping>(r); }
};

}  // namespace

template <>
struct RecordFields<VectorLayout> {
  static constexpr auto fields = std::tuple{
      field<RecordCborCodec<SignalMapping>>("continuous_states", &VectorLayout::continuous_states, kRequired),
      field<RecordCborCodec<SignalMapping>>("continuous_tangents", &VectorLayout::continuous_tangents, kRequired),
      field<RecordCborCodec<SignalMapping>>("discrete_states", &VectorLayout::discrete_states, kRequired),
      field<RecordCborCodec<SignalMapping>>("parameters", &VectorLayout::parameters, kRequired),
      field<RecordCborCodec<SignalMapping>>("inputs", &VectorLayout::inputs, kRequired),
      field<RecordCborCodec<SignalMapping>>("outputs", &VectorLayout::outputs, kRequired),
      field<ManifoldMappingCodec>("continuous_manifolds", &VectorLayout::continuous_manifolds, kRequired),
  };
};

template struct RecordCborCodec<SignalMapping>;

template struct RecordCborCodec<VectorLayout>;

}  // namespace kestavo
