#pragma once
// The expressions of one block, grouped by the role they play at run time.

#include <functional>
#include <map>
#include <string>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// A program's maps are built once and then only read: sorted vectors, one
// allocation each (none when empty).
using ProgramExprMap = SortedMap<std::string, ExprNode>;
using ProgramTextMap = SortedMap<std::string, std::string>;

// The same entries as a program's map.
ProgramExprMap program_exprs(const ExprNodeMap& exprs);

struct BlockProgram {
  std::string path;               // the block path, also its key in the plan
  ProgramExprMap state_outputs;   // by output name: computable from states alone
  ProgramExprMap input_outputs;   // by output name: need the block's inputs
  ProgramExprMap dynamics;        // by continuous-state path
  ProgramExprMap next_step;       // by discrete-state path
  ProgramExprMap constraints;     // by continuous-state path
  ProgramExprMap effects;         // by effect name
  ProgramTextMap effect_output_paths;  // effect name to published path

  friend bool operator==(const BlockProgram&, const BlockProgram&);
};

using BlockProgramMap = std::map<std::string, BlockProgram, std::less<>>;

}  // namespace kestavo
