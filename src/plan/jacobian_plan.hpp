#pragma once
// One prepared Jacobian query: the request, its output expressed over leaf
// signals, and the local input name each leaf has on the query's block.

#include <string>
#include <utility>
#include <vector>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

struct JacobianPlan {
  JacobianRequestIr request;  // as stored in the query's block
  ExprNode expression;        // the output over leaf signals
  // (leaf path, local input name: "wrt", "leaf_{i}" or empty for a state,
  // discrete state or parameter), ascending by leaf path.
  std::vector<std::pair<std::string, std::string>> leaf_inputs;

  friend bool operator==(const JacobianPlan&, const JacobianPlan&);
};

}  // namespace kestavo
