#pragma once
// The plan's port metadata in CBOR (a map from port path to port record) and
// its default-value tables (maps from port path to a JSON value).

#include "codec/cbor_containers.hpp"
#include "codec/packed_records.hpp"
#include "ir/port_record.hpp"
#include "plan/materialized_maps.hpp"

namespace kestavo {

// The table (the value of the plan key "port_metadata"): a map with text
// keys, each value a PortIr record; a path given twice keeps its later
// record. Each record is read straight into the table where it stands as
// written (read), else the general way (read_general alone: what read
// agrees with).
using PortMetadataCborCodec = PackedMapCodec<PortIr>;

// A default table: a map with text keys, each value a JSON value (null
// included); a path given twice keeps its later value.
using DefaultValuesCborCodec = MapCodec<DefaultValueMap, TextCodec, JsonValueCodec>;

}  // namespace kestavo
