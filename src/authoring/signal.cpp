#include "authoring/signal.hpp"

namespace kestavo {

const ExprNode& SignalRecord::to_expr_node() const {
  return node_cache.get(
      [&] { return ExprNode(ExprNode::Signal{name, path, kind, dim, dtype, unit, description, expression, expr_id}); });
}

}  // namespace kestavo
