#pragma once
// CBOR form of port records in the plan's port metadata: each record a map
// of its eleven fields in declaration order (absent options null, the shape
// in list form), the table a map from port path to record.

#include <map>
#include <string>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/port.hpp"

namespace kestavo {

// Port records by path, ordered so that writing is the same on every run.
using PortMetadata = std::map<std::string, PortIr, std::less<>>;

void write_port_ir(CborWriter& w, const PortIr& port);
// The key "port_metadata", then the table.
void write_port_metadata(CborWriter& w, const PortMetadata& ports);

// A record: a map of either length form (tags before it passed over), keys
// as text or byte strings in any order, unknown keys skipped; name, path,
// dim and dtype required.
CborResult<PortIr> read_port_ir(CborReader& r);
// The table (the value after the key): a map with text keys; a path given
// twice keeps its later record.
CborResult<PortMetadata> read_port_metadata(CborReader& r);

}  // namespace kestavo
