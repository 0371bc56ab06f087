#pragma once
// The plan's port metadata in CBOR (a map from port path to port record) and
// its three default-value tables (maps from port path to a JSON value).

#include <map>
#include <string>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_value.hpp"
#include "ir/port.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// Port records by path, ordered so that writing is the same on every run.
using PortMetadata = SortedMap<std::string, PortIr>;
// JSON values by port path.
using DefaultValues = SortedMap<std::string, JsonValue>;

// The key "port_metadata", then the table.
void write_port_metadata(CborWriter& w, const PortMetadata& ports);
// The table alone.
void write_port_metadata_table(CborWriter& w, const PortMetadata& ports);

// The table (the value after the key): a map with text keys; a path given
// twice keeps its later record.
CborResult<PortMetadata> read_port_metadata(CborReader& r);

// The key, then the table.
void write_default_values(CborWriter& w, std::string_view key, const DefaultValues& values);
// The table alone, each value in the JSON value form.
void write_default_values_table(CborWriter& w, const DefaultValues& values);
// A map with text keys, each value a JSON value (null included); a path
// given twice keeps its later value.
CborResult<DefaultValues> read_default_values(CborReader& r);

// The values of the plan keys "port_metadata" and of the three default
// tables, as field codecs.
struct PortMetadataCborCodec {
  static void write(CborWriter& w, const PortMetadata& ports) { write_port_metadata_table(w, ports); }
  static CborResult<PortMetadata> read(CborReader& r) { return read_port_metadata(r); }
};
struct DefaultValuesCborCodec {
  static void write(CborWriter& w, const DefaultValues& values) { write_default_values_table(w, values); }
  static CborResult<DefaultValues> read(CborReader& r) { return read_default_values(r); }
};

}  // namespace kestavo
