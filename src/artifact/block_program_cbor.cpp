/*
 * Reads and writes the plan's block programs. Each program is first tried in the writer's exact
 * form while an ExprReadShare is alive, and is otherwise read the general way. The map reader
 * gathers programs into a vector and keeps a separate key list only once some key differs from its
 * program's path. It then hands both to BlockProgramMap::from_read.
 */
#include "artifact/block_program_cbor.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "artifact/block_program_record.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/expr_slab.hpp"

namespace kestavo {

template struct RecordCborCodec<BlockProgram>;

CborResult<void> read_block_program(CborReader& r, BlockProgram& program) {
  {
    // Equal signals of the program are one node, in this way of reading only.
    ExprReadShare share;
    // A nullopt leaves the item for the general read below.
    if (std::optional<BlockProgram> taken = take_written<RecordCborCodec<BlockProgram>>(r)) {
      program = std::move(*taken);
      return Ok{};
    }
  }
  program = KS_TRY(RecordCborCodec<BlockProgram>::read_general(r));
  return Ok{};
}

CborResult<BlockProgram> read_block_program(CborReader& r) {
  BlockProgram program;
  KS_TRY_VOID(read_block_program(r, program));
  return program;
}

void BlockProgramsCborCodec::write(CborWriter& w, const BlockProgramMap& programs) {
  w.map(programs.size());
  for (const auto& [key, program] : programs) {
    w.text(key);
    RecordCborCodec<BlockProgram>::write(w, program);
  }
}

CborResult<BlockProgramMap> BlockProgramsCborCodec::read(CborReader& r) {
  CborMapCursor cursor = KS_TRY(r.begin_map());
  // The programs' nodes are many and small, and mostly go together.
  ExprNodeSlab slab;
  std::vector<BlockProgram> programs;
  // Empty while every key is its program's path.
  std::vector<std::string> keys;
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    // This grows the vector toward the map's declared count, within the reader's budget.
    reserve_next(r, programs, cursor);
    std::string key = KS_TRY(TextCodec::read(r));
    KS_TRY_VOID(read_block_program(r, programs.emplace_back()));
    // For example, keys "a" and "b" matching their paths leave keys empty. A third key "x" on path
    // "c" back-fills keys to ["a","b"] and then appends "x".
    if (keys.empty() && key == programs.back().path) continue;
    if (keys.empty()) {
      keys.reserve(programs.capacity());
      for (std::size_t i = 0; i + 1 < programs.size(); ++i) keys.push_back(programs[i].path);
    }
    keys.push_back(std::move(key));
  }
  return BlockProgramMap::from_read(std::move(programs), std::move(keys));
}

}  // namespace kestavo
