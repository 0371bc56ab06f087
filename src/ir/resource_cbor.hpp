#pragma once
// The plan's resources in CBOR: a map from resource key to the resource's
// map of its fields (shapes in list form, data as a JSON value).

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

// One resource's map (tags before it passed over, either length form, keys
// in any order as text or byte strings, unknown keys skipped): "path",
// "name" and "kind" required; a missing "data" is the JSON null, missing
// "input_dims" the empty list, every other missing field absent.
extern template struct RecordCborCodec<ResourceIr>;

// The table, a map with text keys; a key given twice keeps its later record.
using ResourcesCborCodec = MapCodec<ResourceIrMap, TextCodec, RecordCborCodec<ResourceIr>>;

}  // namespace kestavo
