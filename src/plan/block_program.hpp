#pragma once
// The expressions of one block, grouped by the role they play at run time.

#include <functional>
#include <map>
#include <string>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

struct BlockProgram {
  std::string path;            // the block path, also its key in the plan
  ExprNodeMap state_outputs;   // by output name: computable from states alone
  ExprNodeMap input_outputs;   // by output name: need the block's inputs
  ExprNodeMap dynamics;        // by continuous-state path
  ExprNodeMap next_step;       // by discrete-state path
  ExprNodeMap constraints;     // by continuous-state path
  ExprNodeMap effects;         // by effect name
  std::map<std::string, std::string, std::less<>> effect_output_paths;  // effect name to published path

  friend bool operator==(const BlockProgram&, const BlockProgram&);
};

using BlockProgramMap = std::map<std::string, BlockProgram, std::less<>>;

}  // namespace kestavo
