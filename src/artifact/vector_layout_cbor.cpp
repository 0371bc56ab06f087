#include "artifact/vector_layout_cbor.hpp"

#include <tuple>

#include "artifact/id_containers.hpp"
#include "artifact/vector_layout_record.hpp"
#include "codec/record.hpp"
#include "model_codec/types_cbor.hpp"

namespace kestavo {
namespace {

struct ManifoldNameElem {
  using value_type = Manifold;
  static void write(CborWriter& w, Manifold m) { write_manifold(w, m); }
  static CborResult<Manifold> read(CborReader& r) { return read_manifold_name(r); }
};

struct SignalMappingCodec {
  static void write(CborWriter& w, const SignalMapping& m) { write_signal_mapping(w, m); }
  static CborResult<SignalMapping> read(CborReader& r) { return read_signal_mapping(r); }
};

using PortManifoldsCodec = IdKeyedMapCodec<PortIdTag, ManifoldNameElem>;

}  // namespace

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
      field<SignalMappingCodec>("continuous_states", &VectorLayout::continuous_states, kRequired),
      field<SignalMappingCodec>("continuous_tangents", &VectorLayout::continuous_tangents, kRequired),
      field<SignalMappingCodec>("discrete_states", &VectorLayout::discrete_states, kRequired),
      field<SignalMappingCodec>("parameters", &VectorLayout::parameters, kRequired),
      field<SignalMappingCodec>("inputs", &VectorLayout::inputs, kRequired),
      field<SignalMappingCodec>("outputs", &VectorLayout::outputs, kRequired),
      field<ManifoldMappingCodec>("continuous_manifolds", &VectorLayout::continuous_manifolds, kRequired),
  };
};

void write_signal_mapping(CborWriter& w, const SignalMapping& mapping) { write_record_cbor(w, mapping); }

CborResult<SignalMapping> read_signal_mapping(CborReader& r) { return read_record_cbor<SignalMapping>(r); }

void write_vector_layout(CborWriter& w, const VectorLayout& layout) { write_record_cbor(w, layout); }

CborResult<VectorLayout> read_vector_layout(CborReader& r) { return read_record_cbor<VectorLayout>(r); }

}  // namespace kestavo
