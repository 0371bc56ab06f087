#pragma once
// Materialisation: a validated system description becomes the compile's
// topology and the lookup maps the compiled plan keeps.
//
// Additions follow the description alone, so identifiers do too:
//   systems  the root, then depth first, children in byte order of key;
//   blocks   per system in byte order of key, before its subsystems' blocks;
//   ports    per system: its inputs in list order; per block its inputs,
//            outputs, states, discrete states and parameters, each kind in
//            byte order of key; its subsystems' ports; its outputs in list
//            order.
// Nothing here recurses per nesting level: subsystems may nest as deep as a
// builder makes them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.hpp"
#include "compiler/context.hpp"
#include "error/kestavo_error.hpp"
#include "ir/block_interface.hpp"
#include "ir/kind.hpp"
#include "ir/port.hpp"
#include "ir/system_ir.hpp"
#include "model/ids.hpp"
#include "model/types.hpp"
#include "plan/materialized_maps.hpp"
#include "topology/topology.hpp"

namespace kestavo {

// The topology step, on a topology that holds only its root and on empty
// maps: every system, block and port of the context (each block's
// interface moved from the context into the maps), then every connection
// of the hierarchy (`SystemIr::all_connections` order; an endpoint that is
// not a registered port path is refused), then the state defaults. A
// description without subsystems takes the same road. The first error ends
// the step; what was added to the topology before stays (the port maps are
// filled once every port is in). A port path already mapped is refused
// ("Duplicate port path: {}"), and so is an SO3 state not stored as
// Vector(4) or Matrix(3, 3), before its port is added.
Result<void> materialize_topology(CompileContext& ctx, Topology& topology, MaterializedMaps& maps);
// The same on a context built for the purpose.
Result<void> materialize_topology(const SystemIr& root, Topology& topology, MaterializedMaps& maps);

// Adds `system` (already in the topology as `id`) with its ports, blocks
// and, depth first, its subsystems; connects nothing.
Result<void> materialize_system(const SystemIr& system, Topology& topology, SystemId id, MaterializedMaps& maps);

// Every port of the context, by byte order of its structural path (equal
// paths in no set order).
std::vector<std::uint32_t> ports_in_path_order(const CompileContext& ctx);

// The keys of `blocks`, ascending byte-wise; they view into the map.
std::vector<std::string_view> sorted_names(const BlockIrMap& blocks);

}  // namespace kestavo
