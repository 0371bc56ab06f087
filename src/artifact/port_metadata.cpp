#include "artifact/port_metadata.hpp"

#include "artifact/cbor_containers.hpp"
#include "codec/json_value_cbor.hpp"
#include "ir/port_cbor.hpp"

namespace kestavo {
namespace {

struct PortValue {
  static void write(CborWriter& w, const PortIr& port) { write_port_ir(w, port); }
  static CborResult<PortIr> read(CborReader& r) { return read_port_ir(r); }
};

struct JsonValueValue {
  static void write(CborWriter& w, const JsonValue& v) { write_json_value(w, v); }
  static CborResult<JsonValue> read(CborReader& r) { return read_json_value(r); }
};

using PortTableCodec = SortedMapCodec<PortMetadata, TextElem, PortValue>;
using DefaultsTableCodec = SortedMapCodec<DefaultValues, TextElem, JsonValueValue>;

}  // namespace

void write_port_metadata(CborWriter& w, const PortMetadata& ports) {
  w.text("port_metadata");
  write_port_metadata_table(w, ports);
}

void write_port_metadata_table(CborWriter& w, const PortMetadata& ports) { PortTableCodec::write(w, ports); }

CborResult<PortMetadata> read_port_metadata(CborReader& r) { return PortTableCodec::read(r); }

void write_default_values(CborWriter& w, std::string_view key, const DefaultValues& values) {
  w.text(key);
  write_default_values_table(w, values);
}

void write_default_values_table(CborWriter& w, const DefaultValues& values) { DefaultsTableCodec::write(w, values); }

CborResult<DefaultValues> read_default_values(CborReader& r) { return DefaultsTableCodec::read(r); }

}  // namespace kestavo
