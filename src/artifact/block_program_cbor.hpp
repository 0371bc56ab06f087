#pragma once
// CBOR form of the plan's block programs: a map from block path to a
// program map of eight keys ("path", the six expression maps, and
// "effect_output_paths").

#include "codec/cbor_containers.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "plan/block_program.hpp"

namespace kestavo {


// A map of either length form, keys in any order as text or byte strings,
// unknown keys skipped, all eight required. Inside, every map takes text
// keys only and keeps the later entry of a repeated key.
extern template struct RecordCborCodec<BlockProgram>;

// The value of the plan key "block_programs": a map with text keys; a block
// path given twice keeps its later program.
using BlockProgramsCborCodec = MapCodec<BlockProgramMap, TextCodec, RecordCborCodec<BlockProgram>>;

}  // namespace kestavo
