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

// A field's key with its one-byte head, then an empty map: the bytes the
// writer puts for most of a program's maps, matched at once.
template <std::size_t I>
struct EmptyFieldBytes {
  static constexpr std::string_view name = std::get<I>(RecordFields<BlockProgram>::fields).spec.name;
  static_assert(name.size() < 24);
  static constexpr std::array<char, name.size() + 2> bytes = [] {
    std::array<char, name.size() + 2> b{};
    b[0] = static_cast<char>(0x60 | name.size());
    for (std::size_t i = 0; i < name.size(); ++i) b[i + 1] = name[i];
    b[name.size() + 1] = static_cast<char>(0xA0);
    return b;
  }();
};

// Field I in the writer's form, read by its own codec.
template <std::size_t I>
bool read_written_field(CborReader& r, CborMapCursor& map, BlockProgram& program) {
  constexpr auto& f = std::get<I>(RecordFields<BlockProgram>::fields);
  using Codec = CodecOf<decltype(f)>;
  auto more = r.next_entry(map);
  if (!more.ok() || !*more) return false;
  if constexpr (!std::is_same_v<Codec, TextCodec>) {
    // Taken as the key rule and the map rule take them (the map also needs
    // a level of nesting left).
    constexpr auto& expected = EmptyFieldBytes<I>::bytes;
    if (r.budget_left() > 0 && EmptyFieldBytes<I>::name.size() <= r.scratch_size()) {
      const std::string_view b = r.bytes_ahead(expected.size());
      if (b.size() == expected.size() && same_bytes(b.data(), expected.data(), expected.size())) {
        r.skip_ahead(expected.size());
        f.of(program) = {};
        return true;
      }
    }
  }
  if (!r.take_text_if(f.spec.name)) return false;
  auto value = Codec::read(r);
  if (!value.ok()) return false;
  f.of(program) = std::move(value).value();
  return true;
}

// The fields in the writer's order, each read by its own codec; nothing on
// any difference from that form or on any refusal (the caller reads the
// program again the general way, which words the refusal).
bool read_written_program(CborReader& r, BlockProgram& program) {
  constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<BlockProgram>::fields)>>;
  auto map = r.begin_map();
  if (!map.ok() || map->indefinite || map->remaining != kCount) return false;
  // Equal signals of the program are one node, in this way of reading only.
  ExprReadShare share;
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (read_written_field<I>(r, *map, program) && ...);
  }(std::make_index_sequence<kCount>{});
  if (!ok) return false;
  auto more = r.next_entry(*map);
  return more.ok() && !*more;
}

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
  const CborReader::Mark start = r.mark();
  if (read_written_program(r, program)) {
    r.release(start);
    return Ok{};
  }
  r.reset(start);
  program = KS_TRY(RecordCborCodec<BlockProgram>::read(r));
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
