#include "artifact/execution_slices_cbor.hpp"

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "artifact/cbor_containers.hpp"
#include "artifact/execution_slices_record.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

struct BlockSliceElem {
  using value_type = BlockSliceEntry;
  static CborResult<BlockSliceEntry> read(CborReader& r) { return read_record_cbor<BlockSliceEntry>(r); }
  static CborResult<BlockSliceEntry> read_byte(std::uint8_t b) {
    return fail(byte_refusal(b, "struct BlockExecutionSlice"));
  }
};

// A block entry from the slice's names, as the entry's record would be
// written: every field in order, each set an array.
void write_block(CborWriter& w, const SliceBlocks& blocks, const BlockExecutionSlice& block) {
  using Layout = RecordLayout<BlockSliceEntry>;
  w.map(Layout::size);
  w.text(Layout::specs[0].name);
  w.text(block.block_path);
  const std::span<const SliceName> names = blocks.names_of(block);
  std::size_t at = 0;
  for (std::size_t set = 0; set < kSliceSetCount; ++set) {
    std::size_t end = at;
    while (end < names.size() && static_cast<std::size_t>(names[end].set) == set) ++end;
    w.text(Layout::specs[set + 1].name);
    w.array(end - at);
    for (; at < end; ++at) w.text(names[at].name);
  }
}

// "blocks": an array of block entries in execution order.
struct BlocksCodec {
  static void write(CborWriter& w, const SliceBlocks& blocks) {
    w.array(blocks.size());
    for (const BlockExecutionSlice& block : blocks) write_block(w, blocks, block);
  }
  static CborResult<SliceBlocks> read(CborReader& r) {
    CborList list = KS_TRY(r.begin_list());
    SliceBlocks out;
    if (!list.from_bytes) out.reserve_blocks(r.reserve_hint(list.remaining, sizeof(BlockExecutionSlice)));
    std::vector<SliceName> names;
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      if (!list.from_bytes && !list.indefinite && out.size() == out.block_capacity()) {
        out.reserve_blocks(reserve_more(r, list.remaining + 1, out.size(), sizeof(BlockExecutionSlice)));
      }
      BlockSliceEntry entry = KS_TRY(read_list_element<BlockSliceElem>(r, list));
      for (std::size_t set = 0; set < kSliceSetCount; ++set) {
        for (std::string& name : entry.*kBlockSliceEntrySets[set]) {
          names.push_back(SliceName{static_cast<SliceSet>(set), std::move(name)});
        }
      }
      out.push_back(std::move(entry.block_path), names);
    }
    // The names' count is not declared.
    out.shrink_to_fit();
    return out;
  }
};

struct SliceCodec {
  static void write(CborWriter& w, const ExecutionSlice& s) { write_execution_slice(w, s); }
  static CborResult<ExecutionSlice> read(CborReader& r) { return read_execution_slice(r); }
};

}  // namespace

template <>
struct RecordFields<ExecutionSlice> {
  static constexpr auto fields = std::tuple{
      field<BlocksCodec>("blocks", &ExecutionSlice::blocks, kRequired),
  };
};

template <>
struct RecordFields<ExecutionSlices> {
  static constexpr auto fields = std::tuple{
      field<SliceCodec>("full", &ExecutionSlices::full, kRequired),
      field<SliceCodec>("continuous", &ExecutionSlices::continuous, kRequired),
      field<SliceCodec>("dynamics", &ExecutionSlices::dynamics, kRequired),
      field<SliceCodec>("transition", &ExecutionSlices::transition, kRequired),
      field<SliceCodec>("constraint", &ExecutionSlices::constraint, kRequired),
      field<SliceCodec>("observation", &ExecutionSlices::observation, kRequired),
  };
};

void write_execution_slices(CborWriter& w, const ExecutionSlices& slices) { write_record_cbor(w, slices); }
void write_execution_slice(CborWriter& w, const ExecutionSlice& slice) { write_record_cbor(w, slice); }

CborResult<ExecutionSlices> read_execution_slices(CborReader& r) { return read_record_cbor<ExecutionSlices>(r); }
CborResult<ExecutionSlice> read_execution_slice(CborReader& r) { return read_record_cbor<ExecutionSlice>(r); }

}  // namespace kestavo
