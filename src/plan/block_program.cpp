#include "plan/block_program.hpp"

#include <utility>
#include <vector>

namespace kestavo {

ProgramExprMap program_exprs(const ExprNodeMap& exprs) {
  std::vector<ProgramExprMap::value_type> entries;
  entries.reserve(exprs.size());
  for (const auto& [key, node] : exprs) entries.emplace_back(key, node);
  return ProgramExprMap(std::move(entries));
}

bool operator==(const BlockProgram&, const BlockProgram&) = default;

}  // namespace kestavo
