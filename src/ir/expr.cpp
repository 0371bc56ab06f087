#include "ir/expr.hpp"

#include <set>
#include <type_traits>
#include <utility>

#include "ir/infer.hpp"

namespace kestavo {

template <class T>
const ExprNode::Node* ExprNode::make_node(T&& record) {
  using R = std::decay_t<T>;
  constexpr Kind kind = std::is_same_v<R, List>       ? Kind::List
                        : std::is_same_v<R, Index>    ? Kind::Index
                        : std::is_same_v<R, Expr>     ? Kind::Expr
                        : std::is_same_v<R, Signal>   ? Kind::Signal
                        : std::is_same_v<R, Literal>  ? Kind::Literal
                                                      : Kind::Resource;
  auto* node = new RecordNode<R>(kind, std::forward<T>(record));
  try {
    node->keep(detail::infer_record(node->record));
  } catch (...) {
    delete node;
    throw;
  }
  return node;
}

ExprNode ExprNode::with_inferred(Expr value, const ExprMetadata& meta) {
  auto* node = new RecordNode<Expr>(Kind::Expr, std::move(value));
  node->meta = meta;
  return ExprNode(static_cast<const Node*>(node));
}

void ExprNode::Node::keep(MetaResult&& result) {
  if (result.ok()) {
    meta = std::move(result).value();
  } else {
    error = new MetadataError(std::move(result).error());
  }
}

// Default nodes share one empty list, which is never freed.
const ExprNode::Node* ExprNode::empty_list_node() {
  static const Node* const node = make_node(List{});
  return node;
}

namespace {

template <class F>
void for_each_child(ExprNode::Kind kind, const void* record, F&& take) {
  switch (kind) {
    case ExprNode::Kind::List:
      for (const ExprNode& item : static_cast<const ExprNode::List*>(record)->items) take(item);
      break;
    case ExprNode::Kind::Expr: {
      const auto* e = static_cast<const ExprNode::Expr*>(record);
      for (const ExprNode& arg : e->args) take(arg);
      for (const auto& [name, value] : e->kwargs) take(value);
      break;
    }
    case ExprNode::Kind::Signal: {
      const auto* s = static_cast<const ExprNode::Signal*>(record);
      if (s->expr) take(*s->expr);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void ExprNode::destroy(const Node* root) noexcept {
  // A chain of a million additions would otherwise be torn down by a million
  // nested destructor calls. Records whose last handle goes are kept on a
  // stack linked through the records themselves (in the place of the
  // refusal, which is freed first: a destructor must not allocate) and freed
  // one at a time, each after its children's handles have been taken out.
  auto unlink = [](const Node* n, const Node* next) {
    Node& node = const_cast<Node&>(*n);
    delete node.error;
    node.next_to_release = next;
  };
  unlink(root, nullptr);
  const Node* head = root;
  while (head != nullptr) {
    const Node* current = head;
    head = current->next_to_release;
    auto take = [&](const ExprNode& child) {
      const Node* n = child.node_;
      const_cast<ExprNode&>(child).node_ = nullptr;
      if (n != nullptr && release_last(n)) {
        unlink(n, head);
        head = n;
      }
    };
    switch (current->kind) {
      case Kind::List: {
        const auto* n = static_cast<const RecordNode<List>*>(current);
        for_each_child(current->kind, &n->record, take);
        delete n;
        break;
      }
      case Kind::Index:
        delete static_cast<const RecordNode<Index>*>(current);
        break;
      case Kind::Expr: {
        const auto* n = static_cast<const RecordNode<Expr>*>(current);
        for_each_child(current->kind, &n->record, take);
        delete n;
        break;
      }
      case Kind::Signal: {
        const auto* n = static_cast<const RecordNode<Signal>*>(current);
        for_each_child(current->kind, &n->record, take);
        delete n;
        break;
      }
      case Kind::Literal:
        delete static_cast<const RecordNode<Literal>*>(current);
        break;
      case Kind::Resource:
        delete static_cast<const RecordNode<Resource>*>(current);
        break;
    }
  }
}

ExprNode::ExprNode() : node_(empty_list_node()) { retain(node_); }
ExprNode::ExprNode(List value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Index value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Expr value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Signal value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Literal value) : node_(make_node(std::move(value))) {}
ExprNode::ExprNode(Resource value) : node_(make_node(std::move(value))) {}

MetaResult ExprNode::metadata() const {
  if (node_->error != nullptr) return fail(MetadataError(*node_->error));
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
