/*
 * Carries the plan's block-interface and resource tables and its diagnostics list to and from
 * CBOR. Both tables go through MapCodec with text keys and small value adapters that forward to
 * each record's own write and read. Diagnostics forward to write_diagnostics and read_diagnostics.
 */
#include "artifact/plan_tables_cbor.hpp"

#include "artifact/cbor_containers.hpp"
#include "ir/block_interface.hpp"
#include "ir/resource_cbor.hpp"
#include "plan/diagnostic_cbor.hpp"

namespace kestavo {
namespace {

// Adapts BlockInterface's member write and static read to the static write/read pair that MapCodec
// expects of a value codec.
struct InterfaceValue {
  static void write(CborWriter& w, const BlockInterface& iface) { iface.write(w); }
  static CborResult<BlockInterface> read(CborReader& r) { return BlockInterface::read(r); }
};

// Does the same for ResourceIr, whose read is the free function read_resource_ir.
struct ResourceValue {
  static void write(CborWriter& w, const ResourceIr& resource) { resource.write(w); }
  static CborResult<ResourceIr> read(CborReader& r) { return read_resource_ir(r); }
};

using InterfaceTableCodec = MapCodec<BlockInterfaceMap, TextCodec, InterfaceValue>;
using ResourceTableCodec = MapCodec<ResourceIrMap, TextCodec, ResourceValue>;

}  // namespace

// Writes through the same InterfaceTableCodec that read_block_interfaces uses, so a written table
// reads back in the same form.
void write_block_interfaces_table(CborWriter& w, const BlockInterfaceMap& interfaces) {
  InterfaceTableCodec::write(w, interfaces);
}

void write_resources_table(CborWriter& w, const ResourceIrMap& resources) { ResourceTableCodec::write(w, resources); }

CborResult<BlockInterfaceMap> read_block_interfaces(CborReader& r) { return InterfaceTableCodec::read(r); }

CborResult<ResourceIrMap> read_resources(CborReader& r) { return ResourceTableCodec::read(r); }

// Only forwards, so the diagnostics' form is whatever write_diagnostics and read_diagnostics
// define.
void DiagnosticsCborCodec::write(CborWriter& w, const std::vector<Diagnostic>& list) { write_diagnostics(w, list); }

CborResult<std::vector<Diagnostic>> DiagnosticsCborCodec::read(CborReader& r) { return read_diagnostics(r); }

}  // namespace kestavo
