#include "ir/refs.hpp"

#include <algorithm>
#include <vector>

#include "ir/expr_walk.hpp"

namespace kestavo {

namespace {

// `bare_output` hears of each output reference that carries no expression of
// its own (followed, it contributes no path). The flag never changes during
// one walk, so a subtree seen once has nothing more to give.
template <class Found, class BareOutput>
void walk_signal_refs(const ExprNode& node, bool follow_outputs, Found&& found, BareOutput&& bare_output) {
  walk_expr(node, [&](const ExprNode& n) {
    if (!n.is_signal()) return ExprVisit::descend();
    const ExprNode::SignalView s = n.as_signal();
    const bool computed = s.signal_kind == SignalKind::Expr || s.signal_kind == SignalKind::Const;
    if (!computed && !(follow_outputs && s.signal_kind == SignalKind::Output)) {
      found(s.path);
      return ExprVisit::skip();
    }
    if (!s.expr && !computed) bare_output(s.path);
    return ExprVisit::descend();
  });
}

void ignore(std::string_view) {}

void sort_unique(std::vector<std::string_view>& paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace

std::set<std::string> signal_ref_paths(const ExprNode& node, bool follow_outputs) {
  std::set<std::string> paths;
  walk_signal_refs(node, follow_outputs, [&paths](std::string_view path) { paths.emplace(path); }, ignore);
  return paths;
}

std::vector<std::string_view> signal_ref_path_views(const ExprNode& node, bool follow_outputs) {
  std::vector<std::string_view> paths;
  signal_ref_path_views(node, follow_outputs, paths);
  return paths;
}

void signal_ref_path_views(const ExprNode& node, bool follow_outputs, std::vector<std::string_view>& paths) {
  paths.clear();
  walk_signal_refs(node, follow_outputs, [&paths](std::string_view path) { paths.push_back(path); }, ignore);
  sort_unique(paths);
}

OutputExprReads output_expr_reads(const ExprNode& node) {
  OutputExprReads reads;
  output_expr_reads(node, reads);
  return reads;
}

void output_expr_reads(const ExprNode& node, OutputExprReads& reads) {
  reads.paths.clear();
  reads.bare_outputs.clear();
  walk_signal_refs(
      node, /*follow_outputs=*/true, [&reads](std::string_view path) { reads.paths.push_back(path); },
      [&reads](std::string_view path) { reads.bare_outputs.push_back(path); });
  sort_unique(reads.paths);
  sort_unique(reads.bare_outputs);
}

}  // namespace kestavo
