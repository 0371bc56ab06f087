#pragma once
// The plan's resources in CBOR: the key "resources", then a map from
// resource key to the resource's map of eleven entries (shapes in list form,
// data as a JSON value).

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

// The key "resources", the map head and every entry, in key order.
void write_resources(CborWriter& w, const ResourceIrMap& resources);

// One resource's map (tags before it passed over, either length form, keys
// in any order as text or byte strings, unknown keys skipped): "path",
// "name" and "kind" required; a missing "data" is the JSON null, missing
// "input_dims" the empty list, every other missing field absent.
CborResult<ResourceIr> read_resource_ir(CborReader& r);

}  // namespace kestavo
