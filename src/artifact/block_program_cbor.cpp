#include "artifact/block_program_cbor.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "artifact/block_program_record.hpp"
#include "ir/expr_cbor.hpp"

namespace kestavo {

template struct RecordCborCodec<BlockProgram>;

namespace {

// The fields in the writer's order, each read by its own codec; nothing on
// any difference from that form or on any refusal (the caller reads the
// program again the general way, which words the refusal).
bool read_written_program(CborReader& r, BlockProgram& program) {
  constexpr auto& fields = RecordFields<BlockProgram>::fields;
  constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  auto map = r.begin_map();
  if (!map.ok() || map->indefinite || map->remaining != kCount) return false;
  // Equal signals of the program are one node, in this way of reading only.
  ExprReadShare share;
  const bool ok = std::apply(
      [&](const auto&... f) {
        return ([&] {
          auto more = r.next_entry(*map);
          if (!more.ok() || !*more || !r.take_text_if(f.spec.name)) return false;
          using Codec = CodecOf<std::remove_cvref_t<decltype(f)>>;
          // Most of a program's maps are empty: one byte, taken as the map
          // rule takes it (which also needs a level of nesting left).
          if constexpr (!std::is_same_v<Codec, TextCodec>) {
            const std::string_view b = r.bytes_ahead(1);
            if (r.budget_left() > 0 && b.size() == 1 && static_cast<unsigned char>(b[0]) == 0xA0) {
              r.skip_ahead(1);
              f.of(program) = {};
              return true;
            }
          }
          auto value = Codec::read(r);
          if (!value.ok()) return false;
          f.of(program) = std::move(value).value();
          return true;
        }() && ...);
      },
      fields);
  if (!ok) return false;
  auto more = r.next_entry(*map);
  return more.ok() && !*more;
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
  std::vector<BlockProgram> programs;
  // Empty while every key is its program's path.
  std::vector<std::string> keys;
  std::string key;
  for (;;) {
    const bool more = KS_TRY(r.next_entry(cursor));
    if (!more) break;
    reserve_next(r, programs, cursor);
    if (std::string_view in_place; r.take_text_in_place(in_place)) {
      key.assign(in_place);
    } else {
      key = KS_TRY(TextCodec::read(r));
    }
    KS_TRY_VOID(read_block_program(r, programs.emplace_back()));
    if (keys.empty() && key == programs.back().path) continue;
    if (keys.empty()) {
      keys.reserve(programs.capacity());
      for (std::size_t i = 0; i + 1 < programs.size(); ++i) keys.push_back(programs[i].path);
    }
    keys.push_back(key);
  }
  return BlockProgramMap::from_read(std::move(programs), std::move(keys));
}

}  // namespace kestavo
