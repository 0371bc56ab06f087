#include "artifact/block_program_cbor.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/expr_cbor.hpp"

namespace kestavo {
namespace {

using TextMap = std::map<std::string, std::string, std::less<>>;

struct ExprValue {
  static void write(CborWriter& w, const ExprNode& node) { write_expr(w, node); }
  static CborResult<ExprNode> read(CborReader& r) { return read_expr(r); }
};

struct ProgramValue {
  static void write(CborWriter& w, const BlockProgram& p) { write_block_program(w, p); }
  static CborResult<BlockProgram> read(CborReader& r) { return read_block_program(r); }
};

// Maps keyed by text (texts only, of any length); a repeated key keeps its
// later value.
using ExprMapCodec = MapCodec<ExprNodeMap, TextElem, ExprValue>;
using TextMapCodec = MapCodec<TextMap, TextElem, TextElem>;
using ProgramMapCodec = MapCodec<BlockProgramMap, TextElem, ProgramValue>;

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

void write_block_program(CborWriter& w, const BlockProgram& program) { write_record_cbor(w, program); }
void write_block_programs(CborWriter& w, const BlockProgramMap& programs) { ProgramMapCodec::write(w, programs); }

CborResult<BlockProgram> read_block_program(CborReader& r) { return read_record_cbor<BlockProgram>(r); }
CborResult<BlockProgramMap> read_block_programs(CborReader& r) { return ProgramMapCodec::read(r); }

}  // namespace kestavo
