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
#include "plan/port_metadata_map.hpp"
#include "plan/port_path_map.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// Port path -> declared default, as the plan keeps it.
using DefaultValueMap = SortedMap<std::string, JsonValue>;

struct MaterializedMaps {
  // Every topology port: a system port under its declared path, a block
  // port under its block key, "::" and its port key
  // (plan/port_path_map.hpp).
  PortPathMap signal_to_port;
  // The same paths: a system port's record, or the record made for a
  // block port (plan/port_metadata_map.hpp).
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
