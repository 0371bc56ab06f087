#pragma once
// Port-to-port links by port slot: target (driven) port -> the port that
// drives it, as connected or as resolved.

#include "model/ids.hpp"
#include "support/slot_map.hpp"

namespace kestavo {

using PortLinks = SecondaryMap<PortId, PortId>;

}  // namespace kestavo
