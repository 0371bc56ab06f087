#include "authoring/signal.hpp"

namespace kestavo {

ExprNode PySignal::to_expr_node() const {
  return ExprNode(ExprNode::Signal{name, path, kind, dim, dtype, unit, description, expression, expr_id});
}

}  // namespace kestavo
