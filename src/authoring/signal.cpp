/*
 * Builds the node standing for a signal record on the first call and keeps it in the record's
 * cache. Later calls return the kept node without reading the record's fields again.
 */
#include "authoring/signal.hpp"

namespace kestavo {

const ExprNode& SignalRecord::to_expr_node() const {
  return node_cache.get([&] {
    return ExprNode(ExprNode::Signal{.name = port.name,
                                     .path = port.path,
                                     .signal_kind = kind,
                                     .dim = port.dim,
                                     .dtype = port.dtype,
                                     .unit = port.unit(),
                                     .description = port.description(),
                                     .expr = expression,
                                     .expr_id = expr_id});
  });
}

}  // namespace kestavo
