#pragma once
// CBOR forms of three plan values: the block interfaces and the resources
// (maps from path to record) and the diagnostics (an array of records).

#include <vector>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/system_ir.hpp"
#include "plan/diagnostic.hpp"
#include "plan/materialized_maps.hpp"

namespace kestavo {

// The tables alone (the plan writes their keys).
void write_block_interfaces_table(CborWriter& w, const BlockInterfaceMap& interfaces);
void write_resources_table(CborWriter& w, const ResourceIrMap& resources);

// Maps with text keys; a path given twice keeps its later record. Each
// record must be a map (no positional form).
CborResult<BlockInterfaceMap> read_block_interfaces(CborReader& r);
CborResult<ResourceIrMap> read_resources(CborReader& r);

// The values of the plan keys "block_interfaces", "resources" and
// "diagnostics", as field codecs.
struct BlockInterfacesCborCodec {
  static void write(CborWriter& w, const BlockInterfaceMap& interfaces) { write_block_interfaces_table(w, interfaces); }
  static CborResult<BlockInterfaceMap> read(CborReader& r) { return read_block_interfaces(r); }
};
struct ResourcesCborCodec {
  static void write(CborWriter& w, const ResourceIrMap& resources) { write_resources_table(w, resources); }
  static CborResult<ResourceIrMap> read(CborReader& r) { return read_resources(r); }
};
struct DiagnosticsCborCodec {
  static void write(CborWriter& w, const std::vector<Diagnostic>& list);
  static CborResult<std::vector<Diagnostic>> read(CborReader& r);
};

}  // namespace kestavo
