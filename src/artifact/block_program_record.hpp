#pragma once
// The block program's field list (codec/record.hpp), shared by its CBOR form
// and its Python view.

#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"
#include "plan/block_program.hpp"

namespace kestavo {

// Maps keyed by text (texts only, of any length); a repeated key keeps its
// later value.
using ProgramExprMapCodec = MapCodec<ProgramExprMap, TextCodec, ExprCodec>;
using ProgramTextMapCodec = MapCodec<ProgramTextMap, TextCodec, TextCodec>;

template <>
struct RecordFields<BlockProgram> {
  static constexpr bool written_first = true;
  static constexpr auto fields = std::tuple{
      field<TextCodec>("path", &BlockProgram::path, kRequired),
      field<ProgramExprMapCodec>("state_outputs", &BlockProgram::state_outputs, kRequired),
      field<ProgramExprMapCodec>("input_outputs", &BlockProgram::input_outputs, kRequired),
      field<ProgramExprMapCodec>("dynamics", &BlockProgram::dynamics, kRequired),
      field<ProgramExprMapCodec>("next_step", &BlockProgram::next_step, kRequired),
      field<ProgramExprMapCodec>("constraints", &BlockProgram::constraints, kRequired),
      field<ProgramExprMapCodec>("effects", &BlockProgram::effects, kRequired),
      field<ProgramTextMapCodec>("effect_output_paths", &BlockProgram::effect_output_paths, kRequired),
  };
};

}  // namespace kestavo
