#pragma once
// CBOR form of the plan's block programs: a map from block path to a
// program map ("path", the expression maps, and "effect_output_paths").

#include <cstdint>
#include <string_view>
#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "plan/block_program.hpp"

namespace kestavo {


// A map of either length form, keys in any order as text or byte strings,
// unknown keys skipped, every field required. Inside, every map takes text
// keys only and keeps the later entry of a repeated key.
extern template struct RecordCborCodec<BlockProgram>;

// A program in the writer's own form (a map of exactly its fields in field
// order, one-byte key heads) is read field by field without looking
// its keys up; anything else, and every refusal, is read again the general
// way (RecordCborCodec<BlockProgram>).
CborResult<BlockProgram> read_block_program(CborReader& r);
// The same into `program`, which starts empty (left in some state on a
// refusal).
CborResult<void> read_block_program(CborReader& r, BlockProgram& program);

// The value of the plan key "block_programs": a map with text keys; a block
// path given twice keeps its later program.
struct BlockProgramsCborCodec {
  static constexpr std::string_view written_kind = "map";
  using value_type = BlockProgramMap;
  using written_records = std::tuple<BlockProgram>;
  static void write(CborWriter& w, const BlockProgramMap& programs);
  static CborResult<BlockProgramMap> read(CborReader& r);
  static CborResult<BlockProgramMap> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};

}  // namespace kestavo
