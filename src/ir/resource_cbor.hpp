#pragma once
// The plan's resources in CBOR: the key "resources", then a map from
// resource key to the resource's map of eleven entries (shapes in list form,
// data as a JSON value). Only written here; the artifact codec reads it.

#include "codec/cbor_writer.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

// The key "resources", the map head and every entry, in key order.
void write_resources(CborWriter& w, const ResourceIrMap& resources);

}  // namespace kestavo
