#pragma once
// The one walk over an expression for every pass that visits one: an
// explicit stack (no native recursion however deep the tree), a hook before
// a node's children and one after them.
//
// A node's children, in the order they are entered: an operation's
// positional arguments, then its keyword values in key order; a list's
// items; a signal's expression, when it has one. Index, literal and
// resource nodes have none.
//
// A visitor has
//   ExprVisit enter(const ExprNode& node);  // before the children
//   void leave(const ExprNode& node);       // after them (optional)
// or is a callable taking the node, which stands for `enter` alone.
// `leave` follows every `enter` that descended, once all it descended into
// has been walked, so results kept on a stack of the visitor's own come
// back in child order.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "ir/expr.hpp"

namespace kestavo {

// What `enter` asks of the walk.
class ExprVisit {
 public:
  enum class Step : std::uint8_t { Descend, Skip, Stop };

  // The node's children, then `leave`.
  static constexpr ExprVisit descend() { return ExprVisit(Step::Descend, nullptr); }
  // Neither the children nor `leave`.
  static constexpr ExprVisit skip() { return ExprVisit(Step::Skip, nullptr); }
  // Ends the walk at once; walk_expr returns false.
  static constexpr ExprVisit stop() { return ExprVisit(Step::Stop, nullptr); }
  // `node` (which must outlive the walk) in place of the node's own
  // children, then `leave`.
  static constexpr ExprVisit into(const ExprNode& node) { return ExprVisit(Step::Descend, &node); }

  Step step() const { return step_; }
  const ExprNode* instead() const { return instead_; }

 private:
  constexpr ExprVisit(Step step, const ExprNode* instead) : step_(step), instead_(instead) {}
  Step step_;
  const ExprNode* instead_;
};

// Whether a node of this kind can have children to enter: an operation, a
// list, a signal (its expression, when it has one).
constexpr bool may_have_children(ExprNode::Kind kind) {
  return kind == ExprNode::Kind::Expr || kind == ExprNode::Kind::List || kind == ExprNode::Kind::Signal;
}

// Which meetings of a node are entered.
enum class ExprRepeats : std::uint8_t {
  // Each distinct node once: a node held by other handles too is entered on
  // its first meeting only (later meetings are passed over, no hook called).
  // A record held by one handle can be reached once anyway, so only shared
  // records are remembered.
  Once,
  // Every occurrence, as if the tree had no sharing: for visitors that keep
  // their own memo of shared results, or whose output is the tree's.
  Every,
};

namespace expr_walk_detail {

struct Frame {
  const ExprNode* node;
  bool leave;
};

struct NoSet {};

// The walk's stack: most expressions are shallow and narrow, so the first
// frames sit inline and only a wider or deeper one allocates.
class Todo {
 public:
  // The inline frames are written before they are read: none is cleared.
  explicit Todo(Frame first) { inline_[0] = first; }
  bool empty() const { return size_ == 0; }
  void push_back(Frame frame) {
    if (size_ < kInline) {
      inline_[size_] = frame;
    } else {
      spilled_.push_back(frame);
    }
    ++size_;
  }
  Frame pop() {
    --size_;
    if (size_ < kInline) return inline_[size_];
    const Frame frame = spilled_.back();
    spilled_.pop_back();
    return frame;
  }

 private:
  static constexpr std::size_t kInline = 32;
  Frame inline_[kInline];
  std::size_t size_ = 1;
  std::vector<Frame> spilled_;  // frames past the inline ones
};

}  // namespace expr_walk_detail

// Calls `visit` on each child of `node`, the last one first: pushed on a
// stack in this order, they pop in entering order.
template <class Visit>
[[gnu::always_inline]] inline void for_each_child_reversed(const ExprNode& node, Visit&& visit) {
  switch (node.kind()) {
    case ExprNode::Kind::Expr: {
      const ExprNode::ExprView e = node.as_expr();
      for (auto it = e.kwargs.rbegin(); it != e.kwargs.rend(); ++it) visit(it->second);
      for (auto it = e.args.rbegin(); it != e.args.rend(); ++it) visit(*it);
      return;
    }
    case ExprNode::Kind::List: {
      const auto& items = node.as_list().items;
      for (auto it = items.rbegin(); it != items.rend(); ++it) visit(*it);
      return;
    }
    case ExprNode::Kind::Signal:
      if (const ExprNode* expr = node.as_signal().expr) visit(*expr);
      return;
    case ExprNode::Kind::Index:
    case ExprNode::Kind::Literal:
    case ExprNode::Kind::Resource:
      return;
  }
}

namespace expr_walk_detail {

[[gnu::always_inline]] inline void push_children(const ExprNode& node, Todo& todo) {
  for_each_child_reversed(node, [&todo](const ExprNode& child) { todo.push_back({&child, false}); });
}

template <class Visitor>
ExprVisit enter(Visitor& visitor, const ExprNode& node) {
  if constexpr (requires { visitor.enter(node); }) {
    return visitor.enter(node);
  } else {
    return visitor(node);
  }
}

}  // namespace expr_walk_detail

// Walks `root` with `visitor`; false when a hook stopped the walk.
template <ExprRepeats Repeats = ExprRepeats::Once, class Visitor>
bool walk_expr(const ExprNode& root, Visitor&& visitor) {
  using expr_walk_detail::Frame;
  constexpr bool has_leave = requires(const ExprNode& n) { visitor.leave(n); };
  expr_walk_detail::Todo todo({&root, false});
  [[maybe_unused]] std::conditional_t<Repeats == ExprRepeats::Once, std::unordered_set<const void*>,
                                      expr_walk_detail::NoSet>
      seen;
  while (!todo.empty()) {
    const Frame frame = todo.pop();
    const ExprNode& node = *frame.node;
    if constexpr (has_leave) {
      if (frame.leave) {
        visitor.leave(node);
        continue;
      }
    }
    if constexpr (Repeats == ExprRepeats::Once) {
      if (node.is_shared() && !seen.insert(node.identity()).second) continue;
    }
    const ExprVisit visit = expr_walk_detail::enter(visitor, node);
    if (visit.step() == ExprVisit::Step::Stop) return false;
    if (visit.step() == ExprVisit::Step::Skip) continue;
    if constexpr (has_leave) todo.push_back({&node, true});
    if (visit.instead()) {
      todo.push_back({visit.instead(), false});
    } else {
      expr_walk_detail::push_children(node, todo);
    }
  }
  return true;
}

}  // namespace kestavo
