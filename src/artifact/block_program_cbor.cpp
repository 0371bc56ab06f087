#include "artifact/block_program_cbor.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "artifact/block_program_record.hpp"
#include "codec/cbor_exact.hpp"
#include "ir/expr_cbor.hpp"
#include "ir/expr_slab.hpp"

namespace kestavo {

template struct RecordCborCodec<BlockProgram>;

namespace {

// The key and the program's first entry, its path, as the writers put
// them: a map of every field, then the same text as the key. The key is
// then taken without a copy, since it is the path the program reads;
// otherwise nothing is consumed.
bool take_key_as_path(CborReader& r) {
  constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<BlockProgram>::fields)>>;
  static_assert(kCount < 24 && std::get<0>(RecordFields<BlockProgram>::fields).spec.name == "path");
  static constexpr char kPathHead[] = {static_cast<char>(0xA0 | kCount), '\x64', 'p', 'a', 't', 'h'};
  // Longer keys are rare: read the usual way.
  constexpr std::uint64_t kLongest = 128;
  std::size_t at = 0;
  std::uint64_t n = 0;
  if (!take_definite_head(r.bytes_ahead(3), at, 3, n) || n > kLongest) return false;
  const std::size_t key = at + static_cast<std::size_t>(n);
  const std::string_view b = r.bytes_ahead(2 * key + sizeof kPathHead);
  std::string_view text;
  if (b.size() != 2 * key + sizeof kPathHead || !take_text_content(b, at, n, text) ||
      !same_bytes(b.data() + key, kPathHead, sizeof kPathHead) ||
      !same_bytes(b.data(), b.data() + key + sizeof kPathHead, key)) {
    return false;
  }
  r.skip_ahead(key);
  return true;
}

}  // namespace

CborResult<void> read_block_program(CborReader& r, BlockProgram& program) {
  {
    // Equal signals of the program are one node, in this way of reading only.
    ExprReadShare share;
    WrittenCursor c(r);
    if (RecordCborCodec<BlockProgram>::take(c, program)) {
      c.finish();
      return Ok{};
    }
    c.abandon();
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
  std::string key;
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    reserve_next(r, programs, cursor);
    const bool key_is_path = take_key_as_path(r);
    if (key_is_path) {
      // Read with the program.
    } else if (std::string_view in_place; r.take_text_in_place(in_place)) {
      key.assign(in_place);
    } else {
      key = KS_TRY(TextCodec::read(r));
    }
    KS_TRY_VOID(read_block_program(r, programs.emplace_back()));
    if (keys.empty() && (key_is_path || key == programs.back().path)) continue;
    if (keys.empty()) {
      keys.reserve(programs.capacity());
      for (std::size_t i = 0; i + 1 < programs.size(); ++i) keys.push_back(programs[i].path);
    }
    keys.push_back(key_is_path ? programs.back().path : key);
  }
  return BlockProgramMap::from_read(std::move(programs), std::move(keys));
}

}  // namespace kestavo
