#pragma once
// The plan's block interfaces in CBOR: the key "block_interfaces", then a
// map from block path to interface. Shapes here are in their tagged form
// ({"Vector": 3}).

#include "codec/cbor_containers.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "ir/block_interface.hpp"

namespace kestavo {

// An interface: a map of the five port maps, each entry a map of its
// record's fields in declaration order. Read: every field required but a
// parameter's "default"; unknown keys skipped, a repeated field refused, a
// repeated port key keeping its later entry.
extern template struct RecordCborCodec<BlockInterface>;

// The table, a map with text keys; a path given twice keeps its later
// interface.
using BlockInterfacesCborCodec = SortedMapCodec<BlockInterfaceMap, TextCodec, RecordCborCodec<BlockInterface>>;

// The key "block_interfaces", then the table, in path order.
void write_block_interfaces(CborWriter& w, const BlockInterfaceMap& interfaces);

}  // namespace kestavo
