#include "artifact/block_program_cbor.hpp"

#include "artifact/block_program_record.hpp"
#include "artifact/cbor_containers.hpp"
#include "codec/record.hpp"

namespace kestavo {
namespace {

struct ProgramValue {
  static void write(CborWriter& w, const BlockProgram& p) { write_block_program(w, p); }
  static CborResult<BlockProgram> read(CborReader& r) { return read_block_program(r); }
};

using ProgramMapCodec = MapCodec<BlockProgramMap, TextElem, ProgramValue>;

}  // namespace

void write_block_program(CborWriter& w, const BlockProgram& program) { write_record_cbor(w, program); }
void write_block_programs(CborWriter& w, const BlockProgramMap& programs) { ProgramMapCodec::write(w, programs); }

CborResult<BlockProgram> read_block_program(CborReader& r) { return read_record_cbor<BlockProgram>(r); }
CborResult<BlockProgramMap> read_block_programs(CborReader& r) { return ProgramMapCodec::read(r); }

}  // namespace kestavo
