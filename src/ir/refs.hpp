#pragma once
// Which signals an expression reads.

#include <string_view>
#include <vector>

#include "ir/expr.hpp"

namespace kestavo {

// The paths of the signals `node` reads, each once, in byte order. Expression
// and constant signals are looked through; with `follow_outputs`, output
// signals are too (an output without an expression then contributes
// nothing). The walk is iterative and visits a shared subtree once. Views
// into the expression's own records: valid while `node` is, nothing copied.
std::vector<std::string_view> signal_ref_path_views(const ExprNode& node, bool follow_outputs);
// The same into `paths`, emptied first, for callers that walk many
// expressions with one buffer.
void signal_ref_path_views(const ExprNode& node, bool follow_outputs, std::vector<std::string_view>& paths);

// What an output expression reads, in one walk with outputs followed:
// `paths` as signal_ref_path_views gives them, and `bare_outputs` the paths
// of the output references that carry no expression of their own. Both
// sorted, each path once, views into `node`'s records.
struct OutputExprReads {
  std::vector<std::string_view> paths;
  std::vector<std::string_view> bare_outputs;
};
OutputExprReads output_expr_reads(const ExprNode& node);
// The same into `reads`, emptied first, for callers that walk many
// expressions with one pair of buffers.
void output_expr_reads(const ExprNode& node, OutputExprReads& reads);

}  // namespace kestavo
