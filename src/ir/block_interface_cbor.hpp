#pragma once
// The plan's block interfaces in CBOR: the key "block_interfaces", then a
// map from block path to interface. Shapes here are in their tagged form
// ({"Vector": 3}); the interface's own reader is BlockInterface::read.

#include "codec/cbor_writer.hpp"
#include "ir/block_interface.hpp"

namespace kestavo {

// The key "block_interfaces", the map head and every entry, in path order.
void write_block_interfaces(CborWriter& w, const BlockInterfaceMap& interfaces);

}  // namespace kestavo
