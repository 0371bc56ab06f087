#include "ir/block_interface_cbor.hpp"

#include <string_view>
#include <tuple>
#include <utility>

#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "ir/output_source.hpp"
#include "ir/system_ir_record.hpp"
#include "model/types_cbor.hpp"

namespace kestavo {
namespace {

struct TaggedDimCodec {
  static void write(CborWriter& w, const Dimension& d) { write_dimension_tagged(w, d); }
  static CborResult<Dimension> read(CborReader& r) { return read_dimension_tagged(r); }
};

struct DTypeNameCodec {
  static void write(CborWriter& w, DType t) { write_dtype(w, t); }
  static CborResult<DType> read(CborReader& r) { return read_dtype_name(r); }
};

// A text only ("state" or "input"): unlike other enumerations, no
// one-entry map.
struct OutputSourceCodec {
  static void write(CborWriter& w, OutputSource s) { w.text(name_of(s)); }
  static CborResult<OutputSource> read(CborReader& r) {
    const CborHead h = KS_TRY(r.peek_untagged());
    if (h.type != CborHead::Type::Text) return semantic_error(invalid_type_message(CborReader::describe(h), "enum"));
    const std::string name = KS_TRY(r.read_text());
    return static_cast<OutputSource>(KS_TRY(match_variant_name(name, kOutputSourceNames)));
  }
};

// A map from port key (a text) to entry record.
template <class Spec>
struct PortSpecMapCodec {
  static void write(CborWriter& w, const PortSpecMap<Spec>& map) {
    w.map(map.size());
    for (const auto& [key, spec] : map) {
      w.text(key);
      write_record_cbor(w, spec);
    }
  }
  static CborResult<PortSpecMap<Spec>> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    PortSpecMap<Spec> map;
    for (;;) {
      const bool more = KS_TRY(r.next_entry(cursor));
      if (!more) break;
      std::string key = KS_TRY(r.read_text());
      map.insert_or_assign(map.end(), std::move(key), KS_TRY(read_record_cbor<Spec>(r)));
    }
    return map;
  }
};

}  // namespace

// The five fields every entry begins with.
#define KS_PORT_SPEC_COMMON_FIELDS(Spec)                                   \
  field<TextCodec>("name", &Spec::name, kRequired),                        \
      field<TaggedDimCodec>("dim", &Spec::dim, kRequired),                 \
      field<DTypeNameCodec>("dtype", &Spec::dtype, kRequired),             \
      field<TextCodec>("unit", &Spec::unit, kRequired),                    \
      field<TextCodec>("description", &Spec::description, kRequired)

template <>
struct RecordFields<InputSpec> {
  static constexpr auto fields = std::tuple{KS_PORT_SPEC_COMMON_FIELDS(InputSpec)};
};

template <>
struct RecordFields<OutputSpec> {
  static constexpr auto fields = std::tuple{
      KS_PORT_SPEC_COMMON_FIELDS(OutputSpec),
      field<OutputSourceCodec>("source", &OutputSpec::source, kRequired),
  };
};

template <>
struct RecordFields<StateSpec> {
  static constexpr auto fields = std::tuple{
      KS_PORT_SPEC_COMMON_FIELDS(StateSpec),
      field<ManifoldNameCodec>("manifold", &StateSpec::manifold, kRequired),
  };
};

template <>
struct RecordFields<DiscreteStateSpec> {
  static constexpr auto fields = std::tuple{KS_PORT_SPEC_COMMON_FIELDS(DiscreteStateSpec)};
};

// The default is optional: missing, null or undefined all read as none.
template <>
struct RecordFields<ParamSpec> {
  static constexpr auto fields = std::tuple{
      KS_PORT_SPEC_COMMON_FIELDS(ParamSpec),
      field<OptionalJsonValueCodec>("default", &ParamSpec::default_value),
  };
};

#undef KS_PORT_SPEC_COMMON_FIELDS

template <>
struct RecordFields<BlockInterface> {
  static constexpr auto fields = std::tuple{
      field<PortSpecMapCodec<InputSpec>>("inputs", &BlockInterface::inputs, kRequired),
      field<PortSpecMapCodec<OutputSpec>>("outputs", &BlockInterface::outputs, kRequired),
      field<PortSpecMapCodec<StateSpec>>("states", &BlockInterface::states, kRequired),
      field<PortSpecMapCodec<DiscreteStateSpec>>("discrete_states", &BlockInterface::discrete_states, kRequired),
      field<PortSpecMapCodec<ParamSpec>>("params", &BlockInterface::params, kRequired),
  };
};

void BlockInterface::serialize(CborWriter& w) const { write_record_cbor(w, *this); }

CborResult<BlockInterface> BlockInterface::deserialize(CborReader& r) { return read_record_cbor<BlockInterface>(r); }

void write_block_interfaces(CborWriter& w, const BlockInterfaceMap& interfaces) {
  w.text("block_interfaces");
  w.map(interfaces.size());
  for (const auto& [path, iface] : interfaces) {
    w.text(path);
    iface.serialize(w);
  }
}

}  // namespace kestavo
