#pragma once
// Reads of port records ahead of their turn, for walks that visit ports in
// another order than their slots: at scale each record is a cache miss.

#include "topology/topology.hpp"

namespace kestavo {

// Asks for the lines of the port's record that its name and owner sit on.
inline void prefetch_port(const Topology& topology, PortId port) {
  if (const PortData* data = topology.port(port)) {
    __builtin_prefetch(data);
    __builtin_prefetch(&data->owner);
  }
}

}  // namespace kestavo
