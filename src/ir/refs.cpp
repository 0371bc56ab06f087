#include "ir/refs.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace kestavo {

namespace {

// `bare_output` hears of each output reference that carries no expression of
// its own (followed, it contributes no path).
template <class Found, class BareOutput>
void walk_signal_refs(const ExprNode& node, bool follow_outputs, Found&& found, BareOutput&& bare_output) {
  // The flag never changes during one walk, so a subtree seen once has
  // nothing more to give. A record held by one handle only can be reached
  // once, so only shared records are remembered.
  std::unordered_set<const void*> seen;
  auto first_visit = [&seen](const ExprNode& n) { return !n.is_shared() || seen.insert(n.identity()).second; };
  std::vector<const ExprNode*> todo{&node};
  while (!todo.empty()) {
    const ExprNode* current = todo.back();
    todo.pop_back();
    switch (current->kind()) {
      case ExprNode::Kind::Signal: {
        const ExprNode::SignalView s = current->as_signal();
        const bool computed = s.signal_kind == SignalKind::Expr || s.signal_kind == SignalKind::Const;
        if ((follow_outputs && s.signal_kind == SignalKind::Output) || computed) {
          if (!s.expr) {
            if (!computed) bare_output(s.path);
          } else if (first_visit(*current)) {
            todo.push_back(&*s.expr);
          }
        } else {
          found(s.path);
        }
        break;
      }
      case ExprNode::Kind::Expr: {
        if (!first_visit(*current)) break;
        const ExprNode::ExprView e = current->as_expr();
        // Pushed in reverse so that arguments are visited in order, then the
        // keyword values; the result is a set either way.
        for (auto it = e.kwargs.rbegin(); it != e.kwargs.rend(); ++it) todo.push_back(&it->second);
        for (auto it = e.args.rbegin(); it != e.args.rend(); ++it) todo.push_back(&*it);
        break;
      }
      case ExprNode::Kind::List: {
        if (!first_visit(*current)) break;
        const auto& items = current->as_list().items;
        for (auto it = items.rbegin(); it != items.rend(); ++it) todo.push_back(&*it);
        break;
      }
      case ExprNode::Kind::Index:
      case ExprNode::Kind::Literal:
      case ExprNode::Kind::Resource:
        break;
    }
  }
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
  walk_signal_refs(node, follow_outputs, [&paths](std::string_view path) { paths.push_back(path); }, ignore);
  sort_unique(paths);
  return paths;
}

OutputExprReads output_expr_reads(const ExprNode& node) {
  OutputExprReads reads;
  walk_signal_refs(
      node, /*follow_outputs=*/true, [&reads](std::string_view path) { reads.paths.push_back(path); },
      [&reads](std::string_view path) { reads.bare_outputs.push_back(path); });
  sort_unique(reads.paths);
  sort_unique(reads.bare_outputs);
  return reads;
}

}  // namespace kestavo
