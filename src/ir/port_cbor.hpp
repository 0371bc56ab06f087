#pragma once
// CBOR form of a port record: a map of its eleven fields in declaration
// order (absent options null, the shape in list form).

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/port.hpp"

namespace kestavo {

void write_port_ir(CborWriter& w, const PortIr& port);

// A record: a map of either length form (tags before it passed over), keys
// as text or byte strings in any order, unknown keys skipped; name, path,
// dim and dtype required.
CborResult<PortIr> read_port_ir(CborReader& r);

}  // namespace kestavo
