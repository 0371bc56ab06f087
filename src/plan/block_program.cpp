#include "plan/block_program.hpp"

namespace kestavo {

bool operator==(const BlockProgram&, const BlockProgram&) = default;

}  // namespace kestavo
