#include "ir/block_interface_cbor.hpp"

#include <concepts>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "ir/block_interface_record.hpp"
#include "ir/output_source.hpp"
#include "ir/system_ir_record.hpp"
#include "model_codec/types_cbor.hpp"

namespace kestavo {
namespace {

struct DTypeNameCodec {
  static void write(CborWriter& w, DType t) { write_dtype(w, t); }
  static CborResult<DType> read(CborReader& r) { return read_dtype_name(r); }
};

// A text only ("state" or "input"): unlike other enumerations, no
// one-entry map.
struct OutputSourceCodec {
  static void write(CborWriter& w, OutputSource s) { w.text(name_of(s)); }
  static CborResult<OutputSource> read(CborReader& r) {
    // The name as the writers put it, matched in place.
    for (std::size_t i = 0; i < std::size(kOutputSourceNames); ++i) {
      if (r.take_text_if(kOutputSourceNames[i])) return static_cast<OutputSource>(i);
    }
    const CborHead h = KS_TRY(r.peek_untagged());
    if (h.type != CborHead::Type::Text) return semantic_error(invalid_type_message(CborReader::describe(h), "enum"));
    const std::string name = KS_TRY(r.read_text());
    return static_cast<OutputSource>(KS_TRY(match_variant_name(name, kOutputSourceNames)));
  }
};

}  // namespace

// What an entry carries after the five fields every entry begins with.
template <class Spec>
constexpr auto kSpecMore = std::tuple{};
template <>
constexpr auto kSpecMore<OutputSpec> = std::tuple{field<OutputSourceCodec>("source", &OutputSpec::source, kRequired)};
template <>
constexpr auto kSpecMore<StateSpec> = std::tuple{field<ManifoldNameCodec>("manifold", &StateSpec::manifold, kRequired)};
// The default is optional: missing, null or undefined all read as none.
template <>
constexpr auto kSpecMore<ParamSpec> = std::tuple{field<OptionalJsonValueCodec>("default", &ParamSpec::default_value)};

template <class Spec>
concept InterfaceEntry = std::same_as<Spec, InputSpec> || std::same_as<Spec, OutputSpec> ||
                         std::same_as<Spec, StateSpec> || std::same_as<Spec, DiscreteStateSpec> ||
                         std::same_as<Spec, ParamSpec>;

// An entry's fields: the port's, but its path, then its own.
template <InterfaceEntry Spec>
struct RecordFields<Spec> {
  static constexpr auto fields = std::tuple_cat(
      std::tuple{
          field<TextCodec>("name", &Spec::port, &EntryPort::name, kRequired),
          field<TaggedDimCodec>("dim", &Spec::port, &EntryPort::dim, kRequired),
          field<DTypeNameCodec>("dtype", &Spec::port, &EntryPort::dtype, kRequired),
          field<TextCodec>("unit", &Spec::port, &EntryPort::unit, kRequired),
          field<TextCodec>("description", &Spec::port, &EntryPort::description, kRequired),
      },
      kSpecMore<Spec>);
};

template struct RecordCborCodec<BlockInterface>;

void write_block_interfaces(CborWriter& w, const BlockInterfaceMap& interfaces) {
  w.text("block_interfaces");
  BlockInterfacesCborCodec::write(w, interfaces);
}

}  // namespace kestavo
