#pragma once
// The plan's block interfaces in CBOR: the key "block_interfaces", then a
// map from block path to interface. Shapes here are in their tagged form
// ({"Vector": 3}).

#include <cstdint>
#include <optional>

#include "codec/cbor_containers.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "ir/block_interface.hpp"

namespace kestavo {

// An interface: a map of the five port maps, each entry a map of its
// record's fields in declaration order. Read: every field required but a
// parameter's "default"; unknown keys skipped, a repeated field refused, a
// repeated port key keeping its later entry.
extern template struct RecordCborCodec<BlockInterfaceSpecs>;

// The compact interface in the same form, written from it with the bytes
// its separate records give. Read in place where it stands as written
// (fields in order, counts in their heads, texts whole in the reader's
// window, port keys ascending); anything else the general way, which takes
// or refuses it as ever.
template <>
struct RecordCborCodec<BlockInterface> {
  using value_type = BlockInterface;
  static void write(CborWriter& w, const BlockInterface& iface);
  static CborResult<BlockInterface> read(CborReader& r);
  static CborResult<BlockInterface> read_byte(std::uint8_t b);
};
// The in-place reading alone: the interface when it stands as written,
// else nullopt with the reader back where it began (tests, fuzzing).
std::optional<BlockInterface> read_written_block_interface(CborReader& r);
// The same, filled in `scratch` (left empty, its room kept) and copied out
// in room of exactly its size: a reader of many interfaces passes one,
// which grows to the largest and no further.
std::optional<BlockInterface> read_written_block_interface(CborReader& r, BlockInterface& scratch);
// The same read through the general record reader only: what the in-place
// reading must agree with (tests, fuzzing).
CborResult<BlockInterface> read_block_interface_by_records(CborReader& r);

// The table, a map with text keys; a path given twice keeps its later
// interface. Read and written as MapCodec would, every interface
// filled in one scratch.
struct BlockInterfacesCborCodec {
  using value_type = BlockInterfaceMap;
  using Entry = BlockInterfaceMap::value_type;
  static void write(CborWriter& w, const BlockInterfaceMap& interfaces);
  static CborResult<BlockInterfaceMap> read(CborReader& r);
  static CborResult<BlockInterfaceMap> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};

// The key "block_interfaces", then the table, in path order.
void write_block_interfaces(CborWriter& w, const BlockInterfaceMap& interfaces);

}  // namespace kestavo
