#pragma once
// CBOR form of the plan's block programs: a map from block path to a
// program map of eight keys ("path", the six expression maps, and
// "effect_output_paths").

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/block_program.hpp"

namespace kestavo {

void write_block_program(CborWriter& w, const BlockProgram& program);
void write_block_programs(CborWriter& w, const BlockProgramMap& programs);

// A map of either length form, keys in any order as text or byte strings,
// unknown keys skipped, all eight required. Inside, every map takes text
// keys only and keeps the later entry of a repeated key.
CborResult<BlockProgram> read_block_program(CborReader& r);
// A map with text keys; a block path given twice keeps its later program.
CborResult<BlockProgramMap> read_block_programs(CborReader& r);

// The value of the plan key "block_programs", as a field codec.
struct BlockProgramsCborCodec {
  static void write(CborWriter& w, const BlockProgramMap& programs) { write_block_programs(w, programs); }
  static CborResult<BlockProgramMap> read(CborReader& r) { return read_block_programs(r); }
};

}  // namespace kestavo
