#include "ir/expr.hpp"

#include <set>
#include <type_traits>
#include <utility>

#include "ir/infer.hpp"

namespace kestavo {

// Default nodes share one empty list.
const ExprNode::NodePtr& ExprNode::empty_list_node() {
  static const NodePtr node = std::make_shared<const Node>(List{});
  return node;
}

void ExprNode::Node::infer() {
  MetaResult result = std::visit([](const auto& record) { return detail::infer_record(record); }, data);
  if (result.ok()) {
    meta = std::move(result).value();
  } else {
    error = std::make_unique<const MetadataError>(std::move(result).error());
  }
}

void ExprNode::Node::release_children(NodePtr& head) {
  auto take = [&head](ExprNode& child) {
    NodePtr record = std::move(child.node_);
    // Sole owner: nothing else can observe the record any more, so it may be
    // emptied later. A shared record only loses this reference.
    if (record && record.use_count() == 1) {
      const_cast<Node&>(*record).next_to_release = std::move(head);
      head = std::move(record);
    }
  };
  std::visit(
      [&](auto& record) {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, List>) {
          for (ExprNode& item : record.items) take(item);
        } else if constexpr (std::is_same_v<T, Expr>) {
          for (ExprNode& arg : record.args) take(arg);
          for (auto& [name, value] : record.kwargs) take(value);
        } else if constexpr (std::is_same_v<T, Signal>) {
          if (record.expr) take(*record.expr);
        }
      },
      data);
}

ExprNode::Node::~Node() {
  // A chain of a million additions would otherwise be torn down by a million
  // nested destructor calls. Records that only this tree holds are kept on a
  // stack linked through the records themselves (a destructor must not
  // allocate) and emptied one at a time, so each is freed without children.
  NodePtr head;
  release_children(head);
  while (head) {
    NodePtr current = std::move(head);
    Node& node = const_cast<Node&>(*current);
    head = std::move(node.next_to_release);
    node.release_children(head);
  }
}

ExprNode::ExprNode() : node_(empty_list_node()) {}
ExprNode::ExprNode(List value) : node_(std::make_shared<const Node>(std::move(value))) {}
ExprNode::ExprNode(Index value) : node_(std::make_shared<const Node>(std::move(value))) {}
ExprNode::ExprNode(Expr value) : node_(std::make_shared<const Node>(std::move(value))) {}
ExprNode::ExprNode(Signal value) : node_(std::make_shared<const Node>(std::move(value))) {}
ExprNode::ExprNode(Literal value) : node_(std::make_shared<const Node>(std::move(value))) {}
ExprNode::ExprNode(Resource value) : node_(std::make_shared<const Node>(std::move(value))) {}

MetaResult ExprNode::metadata() const {
  if (node_->error) return fail(MetadataError(*node_->error));
  return node_->meta;
}

namespace {

// Compares everything but the child nodes, which are queued instead.
bool shallow_equal(const ExprNode& a, const ExprNode& b, std::vector<std::pair<const ExprNode*, const ExprNode*>>& todo) {
  if (a.kind() != b.kind()) return false;
  auto children = [&todo](const std::vector<ExprNode>& x, const std::vector<ExprNode>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) todo.emplace_back(&x[i], &y[i]);
    return true;
  };
  switch (a.kind()) {
    case ExprNode::Kind::List:
      return children(a.as_list().items, b.as_list().items);
    case ExprNode::Kind::Index:
      return a.as_index().items == b.as_index().items;
    case ExprNode::Kind::Expr: {
      const auto& x = a.as_expr();
      const auto& y = b.as_expr();
      if (x.op != y.op || x.shape != y.shape || x.dtype != y.dtype || x.expr_id != y.expr_id) return false;
      if (x.kwargs.size() != y.kwargs.size()) return false;
      for (auto i = x.kwargs.begin(), j = y.kwargs.begin(); i != x.kwargs.end(); ++i, ++j) {
        if (i->first != j->first) return false;
        todo.emplace_back(&i->second, &j->second);
      }
      return children(x.args, y.args);
    }
    case ExprNode::Kind::Signal: {
      const auto& x = a.as_signal();
      const auto& y = b.as_signal();
      if (x.name != y.name || x.path != y.path || x.signal_kind != y.signal_kind || x.dim != y.dim ||
          x.dtype != y.dtype || x.unit != y.unit || x.description != y.description || x.expr_id != y.expr_id ||
          x.expr.has_value() != y.expr.has_value())
        return false;
      if (x.expr) todo.emplace_back(&*x.expr, &*y.expr);
      return true;
    }
    case ExprNode::Kind::Literal: {
      const auto& x = a.as_literal();
      const auto& y = b.as_literal();
      return x.dtype == y.dtype && x.shape == y.shape && x.value == y.value;
    }
    case ExprNode::Kind::Resource: {
      const auto& x = a.as_resource();
      const auto& y = b.as_resource();
      return x.path == y.path && x.name == y.name && x.resource_kind == y.resource_kind &&
             x.output_dim == y.output_dim;
    }
  }
  return false;
}

}  // namespace

bool operator==(const ExprNode& a, const ExprNode& b) {
  std::vector<std::pair<const ExprNode*, const ExprNode*>> todo;
  // A pair of records met again need not be compared again: had it differed,
  // the first comparison would have ended the walk. This keeps comparing two
  // separately built but equally shared trees linear.
  std::set<std::pair<const void*, const void*>> compared;
  todo.emplace_back(&a, &b);
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->identity() == y->identity()) continue;  // shared subtree
    if (!compared.emplace(x->identity(), y->identity()).second) continue;
    if (!shallow_equal(*x, *y, todo)) return false;
  }
  return true;
}

}  // namespace kestavo
