#include "artifact/block_program_cbor.hpp"

#include "artifact/block_program_record.hpp"

namespace kestavo {

template struct RecordCborCodec<BlockProgram>;

}  // namespace kestavo
