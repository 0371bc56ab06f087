#pragma once
// The field lists of the port records, beside the records (ir/port.hpp):
// the one statement of a port's fields, from which their JSON and CBOR
// forms, the plan's compact table of ports (PackedMap<PortIr>) and the
// Python views of ports follow. PortIr's CBOR map has the same fields as
// its JSON object; PortDecl has only a JSON form.

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "codec/packed_records.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"
#include "ir/kind_json.hpp"
#include "ir/port.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {

// An optional field held boxed: the value by `ValueCodec` or null, read as
// `OptionalCodec` reads it. A compact store keeps it as a rare value.
template <class ValueCodec, class OptionalCodec>
struct BoxedFieldCodec {
  static constexpr std::string_view written_kind = "optional";
  template <class W, class V>
  static void write(W& w, const Boxed<V>& v) {
    write(w, v ? &*v : nullptr);
  }
  template <class W, class V>
  static void write(W& w, const V* v) {
    if (v) {
      ValueCodec::write(w, *v);
    } else {
      w.null();
    }
  }
  template <class R, class... A>
  static auto read(R& r, A&&... a) {
    return OptionalCodec::read(r, std::forward<A>(a)...);
  }
};

template <class ValueCodec, class OptionalCodec>
struct Packing<BoxedFieldCodec<ValueCodec, OptionalCodec>>
    : SidePacking<typename ReadValue<OptionalCodec, CborReader>::value_type,
                  Boxed<typename ReadValue<OptionalCodec, CborReader>::value_type>, OptionalCodec> {};

using BoxedJsonValueCodec = BoxedFieldCodec<JsonValueCodec, OptionalJsonValueCodec>;
using BoxedTextCodec = BoxedFieldCodec<TextCodec, OptionalCodec<TextCodec>>;

// A port text held in the rarely-set part (unit, description): written from
// its getter, read through its setter.
template <class Record, const std::string& (PortFields::*Get)() const, void (PortFields::*Set)(std::string),
          std::string PortTexts::*Text>
struct PortTextField {
  using codec = TextCodec;
  FieldSpec spec;

  struct Setter {
    PortFields& port;
    void operator=(std::string value) const { (port.*Set)(std::move(value)); }
  };
  static const std::string& of(const Record& rec) { return (rec.port.*Get)(); }
  static Setter of(Record& rec) { return Setter{rec.port}; }
  static constexpr auto path() { return std::tuple{&Record::port, &PortFields::texts, Text}; }
};

// A port record's fields: the port's own first (name, path, dim, dtype,
// description, unit), then the record's `own`.
template <class Record, class... Own>
constexpr auto port_record_fields(Own... own) {
  return std::tuple{
      field<TextCodec>("name", &Record::port, &PortFields::name, kRequired),
      field<TextCodec>("path", &Record::port, &PortFields::path, kRequired),
      field<DimListCodec>("dim", &Record::port, &PortFields::dim, kRequired),
      field<DTypeCodec>("dtype", &Record::port, &PortFields::dtype, kRequired),
      PortTextField<Record, &PortFields::description, &PortFields::set_description, &PortTexts::description>{
          field_spec("description", kDefault)},
      PortTextField<Record, &PortFields::unit, &PortFields::set_unit, &PortTexts::unit>{field_spec("unit", kDefault)},
      own...,
  };
}

template <>
struct RecordFields<PortIr> {
  static constexpr std::string_view expecting = "struct PortIr";
  static constexpr auto fields = port_record_fields<PortIr>(
      field<OptionalCodec<ExprCodec>>("expr", &PortIr::expr),
      field<BoxedTextCodec>("expr_id", &PortIr::expr_id),
      field<OptionalCodec<SignalKindCodec>>("signal_kind", &PortIr::signal_kind),
      field<BoxedJsonValueCodec>("default_value", &PortIr::default_value),
      field<OptionalCodec<ManifoldCodec>>("manifold", &PortIr::manifold));
};

template <>
struct RecordFields<PortDecl> {
  static constexpr std::string_view expecting = "struct PortDecl";
  static constexpr auto fields =
      port_record_fields<PortDecl>(field<SignalKindCodec>("kind", &PortDecl::kind, kRequired),
                                   field<OptionalCodec<ManifoldCodec>>("manifold", &PortDecl::manifold),
                                   field<BoxedJsonValueCodec>("default_value", &PortDecl::default_value));
};

}  // namespace kestavo
