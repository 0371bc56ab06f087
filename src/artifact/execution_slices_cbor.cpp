#include "artifact/execution_slices_cbor.hpp"

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "artifact/execution_slices_record.hpp"
#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

// A block entry from the slice's names, as the entry's record would be
// written: every field in order, each set an array.
void write_block(CborWriter& w, const SliceBlocks& blocks, const BlockExecutionSlice& block) {
  using Layout = RecordLayout<BlockSliceEntry>;
  w.begin_record(Layout::size);
  constexpr std::string_view path_key = Layout::cbor_key(0);
  w.record_key(path_key);
  w.text(block.block_path);
  const std::span<const SliceName> names = blocks.names_of(block);
  std::size_t at = 0;
  [&]<std::size_t... Set>(std::index_sequence<Set...>) {
    (
        [&] {
          std::size_t end = at;
          while (end < names.size() && static_cast<std::size_t>(names[end].set) == Set) ++end;
          constexpr std::string_view set_key = Layout::cbor_key(Set + 1);
          w.record_key(set_key);
          w.array(end - at);
          for (; at < end; ++at) w.text(names[at].name);
        }(),
        ...);
  }(std::make_index_sequence<kSliceSetCount>{});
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
      BlockSliceEntry entry = KS_TRY(read_list_element<RecordCborCodec<BlockSliceEntry>>(r, list));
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
      field<RecordCborCodec<ExecutionSlice>>("full", &ExecutionSlices::full, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("continuous", &ExecutionSlices::continuous, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("dynamics", &ExecutionSlices::dynamics, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("transition", &ExecutionSlices::transition, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("constraint", &ExecutionSlices::constraint, kRequired),
      field<RecordCborCodec<ExecutionSlice>>("observation", &ExecutionSlices::observation, kRequired),
  };
};

template struct RecordCborCodec<ExecutionSlices>;
template struct RecordCborCodec<ExecutionSlice>;

}  // namespace kestavo
