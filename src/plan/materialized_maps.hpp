#pragma once
// The six lookup maps that materialisation fills and the compiled plan
// keeps, each keyed by path and ordered by the bytes of its keys.

#include <functional>
#include <map>
#include <string>

#include "codec/json_value.hpp"
#include "ir/block_interface.hpp"
#include "ir/port.hpp"
#include "model/ids.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// Port path -> topology port, as the plan keeps it.
using PortPathMap = SortedMap<std::string, PortId>;
// Port path -> port record, as the plan keeps it.
using PortMetadataMap = SortedMap<std::string, PortIr>;
// Port path -> declared default, as the plan keeps it.
using DefaultValueMap = SortedMap<std::string, JsonValue>;
// Block path (the block's key in its description) -> port contract.
using BlockInterfaceMap = std::map<std::string, BlockInterface, std::less<>>;

struct MaterializedMaps {
  // Every topology port: a system port under its declared path, a block
  // port under its block key, "::" and its port key.
  PortPathMap signal_to_port;
  // The same paths: a copy of a system port's record, or the record made
  // for a block port.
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
