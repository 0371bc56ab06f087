#pragma once
// The layout pass: the flat vectors of a topology.

#include <string>
#include <utility>
#include <vector>

#include "error/kestavo_error.hpp"
#include "plan/vector_layout.hpp"
#include "topology/topology.hpp"

namespace kestavo {

// Lays the ports out in list order. The topology only names a port whose
// element count or end does not fit in 64 bits, which is refused.
Result<SignalMapping> signal_mapping_from_ports(const std::vector<std::pair<PortId, Dimension>>& ports,
                                                const Topology& topology);
// The same for (name, port) pairs, shapes taken from the topology; a port
// the topology does not hold is skipped.
Result<SignalMapping> signal_mapping_from_ports_iter(const std::vector<std::pair<std::string, PortId>>& ports,
                                                     const Topology& topology);

// A system's inputs and outputs by name, as Topology::system_inputs and
// system_outputs give them, from one walk over the ports for both.
struct SystemPortNames {
  NameMap<PortId> inputs, outputs;
};
SystemPortNames system_port_names(const Topology& topology, SystemId system);

// Blocks in order of addition, each block's ports in list order; the root
// system's inputs and outputs by name.
Result<VectorLayout> vector_layout_from_topology(const Topology& topology, SystemId root);

}  // namespace kestavo
