#pragma once
// Which signals an expression reads.

#include <set>
#include <string>

#include "ir/expr.hpp"

namespace kestavo {

// The paths of the signals `node` reads, each once. Expression and constant
// signals are looked through; with `follow_outputs`, output signals are too
// (an output without an expression then contributes nothing). The walk is
// iterative and visits a shared subtree once.
std::set<std::string> signal_ref_paths(const ExprNode& node, bool follow_outputs);

}  // namespace kestavo
