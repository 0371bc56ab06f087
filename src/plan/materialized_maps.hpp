#pragma once
// The lookup maps that materialisation fills and the compiled plan
// keeps, each keyed by path and ordered by the bytes of its keys.

#include <functional>
#include <map>
#include <string>

#include "codec/json_value.hpp"
#include "codec/packed_records.hpp"
#include "ir/block_interface.hpp"
#include "ir/port.hpp"
#include "ir/port_record.hpp"
#include "model/ids.hpp"
#include "model_codec/ids_cbor.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// Port path -> declared default, as the plan keeps it.
using DefaultValueMap = SortedMap<std::string, JsonValue>;
// Port path -> port, held compact: each path in one text buffer.
using PortPathMap = PackedMap<BareValue<PortIdCodec>>;
// Port path -> port record, held compact (codec/packed_records.hpp): its
// texts in one buffer, a path or name that ends the key kept in the key,
// the rare parts (expression, its id, default) in side vectors.
using PortMetadataMap = PackedMap<PortIr>;
using PortMetadataRef = PackedRef<PortIr, true>;

struct MaterializedMaps {
  // Every topology port: a system port under its declared path, a block
  // port under its block key, "::" and its port key.
  PortPathMap signal_to_port;
  // The same paths: a system port's record, or the record made for a
  // block port.
  PortMetadataMap port_metadata;
  // Block key "::" parameter key, for every parameter with a default.
  DefaultValueMap param_defaults;
  // The declared path of every state (discrete state) with a default.
  DefaultValueMap state_defaults;
  DefaultValueMap discrete_state_defaults;
  // One interface per block, under its key.
  BlockInterfaceMap block_interfaces;

  friend bool operator==(const MaterializedMaps&, const MaterializedMaps&) = default;
};

}  // namespace kestavo
