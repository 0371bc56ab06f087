#include "artifact/block_program_cbor.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"

namespace kestavo {
namespace {

using TextMap = std::map<std::string, std::string, std::less<>>;

// Maps keyed by text (texts only, of any length); a repeated key keeps its
// later value.
using ExprMapCodec = MapCodec<ExprNodeMap, TextCodec, ExprCodec>;
using TextMapCodec = MapCodec<TextMap, TextCodec, TextCodec>;

}  // namespace

template <>
struct RecordFields<BlockProgram> {
  static constexpr auto fields = std::tuple{
      field<TextCodec>("path", &BlockProgram::path, kRequired),
      field<ExprMapCodec>("state_outputs", &BlockProgram::state_outputs, kRequired),
      field<ExprMapCodec>("input_outputs", &BlockProgram::input_outputs, kRequired),
      field<ExprMapCodec>("dynamics", &BlockProgram::dynamics, kRequired),
      field<ExprMapCodec>("next_step", &BlockProgram::next_step, kRequired),
      field<ExprMapCodec>("constraints", &BlockProgram::constraints, kRequired),
      field<ExprMapCodec>("effects", &BlockProgram::effects, kRequired),
      field<TextMapCodec>("effect_output_paths", &BlockProgram::effect_output_paths, kRequired),
  };
};

template struct RecordCborCodec<BlockProgram>;


}  // namespace kestavo
