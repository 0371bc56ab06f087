#include "artifact/execution_slices_cbor.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
  w.text(blocks.path_of(block));
  const SliceBlocks::Names names = blocks.names_of(block);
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

// Room in the stores for the `more` blocks still declared, each taken to
// hold as many names and bytes as the first: the blocks of a slice are
// much alike, so the stores mostly fill without a regrowth. Within the
// read's budget.
void reserve_like_first(CborReader& r, std::uint64_t more, SliceBlocks& out) {
  const BlockExecutionSlice& first = out[0];
  const SliceBlocks::Names names = out.names_of(first);
  std::size_t name_bytes = 0;
  for (const SliceNameView name : names) name_bytes += name.name.size();
  const std::size_t path_bytes = out.path_of(first).size();
  const std::size_t per_block = path_bytes + name_bytes + names.size() * sizeof(std::uint64_t);
  if (per_block == 0) return;
  const std::size_t blocks = r.reserve_hint(std::min<std::uint64_t>(more, UINT64_MAX / per_block), per_block);
  out.reserve_names(blocks * names.size());
  out.reserve_bytes(blocks * path_bytes, blocks * name_bytes);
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
    std::vector<SliceNameView> views;
    for (;;) {
      const bool more = KS_TRY(r.next_element(list));
      if (!more) break;
      if (!list.from_bytes && !list.indefinite && out.size() == out.block_capacity()) {
        out.reserve_blocks(reserve_more(r, list.remaining + 1, out.size(), sizeof(BlockExecutionSlice)));
      }
      if (!list.from_bytes && take_written_block(r, out, views)) {
        if (out.size() == 1 && !list.indefinite) reserve_like_first(r, list.remaining, out);
        continue;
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

bool take_written_block(CborReader& r, SliceBlocks& out, std::vector<SliceNameView>& names) {
  using Layout = RecordLayout<BlockSliceEntry>;
  // Bytes looked at for one entry: the names are views into them until the
  // entry is stored, so a longer entry takes the general path.
  constexpr std::size_t kEntryWindow = 2048;
  WrittenCursor c(r);
  c.view(kEntryWindow);
  const std::uint32_t window = c.window();
  std::uint64_t count = 0;
  std::string_view path;
  bool ok = c.head(5, count) && count == Layout::size && c.enter() && c.key(Layout::cbor_key(0)) && c.text(path);
  names.clear();
  for (std::size_t set = 0; ok && set < kSliceSetCount; ++set) {
    ok = c.key(Layout::cbor_key(set + 1)) && c.head(4, count) && c.enter();
    for (; ok && count > 0; --count) {
      std::string_view name;
      ok = c.text(name);
      names.push_back(SliceNameView{static_cast<SliceSet>(set), name});
    }
    if (ok) c.leave();
  }
  if (!ok || c.window() != window) {
    c.abandon();
    return false;
  }
  c.leave();
  out.push_back(path, names);
  c.finish();
  return true;
}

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
