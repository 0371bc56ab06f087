#pragma once
// The plan's port metadata in CBOR (a map from port path to port record) and
// its three default-value tables (maps from port path to a JSON value).

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "codec/cbor_containers.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_value.hpp"
#include "codec/record.hpp"
#include "ir/port.hpp"
#include "ir/port_cbor.hpp"
#include "plan/port_metadata_map.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// Port records by path, ordered so that writing is the same on every run.
using PortMetadata = PortMetadataMap;
// JSON values by port path.
using DefaultValues = SortedMap<std::string, JsonValue>;

// The table (the value of the plan key "port_metadata"): a map with text
// keys, each value a PortIr record; a path given twice keeps its later
// record. Read and written as MapCodec would a map of PortIr.
struct PortMetadataCborCodec {
  using value_type = PortMetadata;
  static void write(CborWriter& w, const PortMetadata& ports);
  static CborResult<PortMetadata> read(CborReader& r);
  static CborResult<PortMetadata> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};
// The same table read record by record through the general record reader:
// what the codec's in-place reading must agree with (tests, fuzzing).
CborResult<PortMetadata> read_port_metadata_by_records(CborReader& r);

// A default table: a map with text keys, each value a JSON value (null
// included); a path given twice keeps its later value.
using DefaultValuesCborCodec = MapCodec<DefaultValues, TextCodec, JsonValueCodec>;

// The key "port_metadata", then the table.
void write_port_metadata(CborWriter& w, const PortMetadata& ports);
// The key, then the table.
void write_default_values(CborWriter& w, std::string_view key, const DefaultValues& values);

}  // namespace kestavo
