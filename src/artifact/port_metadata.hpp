#pragma once
// The plan's port metadata in CBOR: a map from port path to port record.

#include <map>
#include <string>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/port.hpp"

namespace kestavo {

// Port records by path, ordered so that writing is the same on every run.
using PortMetadata = std::map<std::string, PortIr, std::less<>>;

// The key "port_metadata", then the table.
void write_port_metadata(CborWriter& w, const PortMetadata& ports);

// The table (the value after the key): a map with text keys; a path given
// twice keeps its later record.
CborResult<PortMetadata> read_port_metadata(CborReader& r);

}  // namespace kestavo
