/*
 * Turns a resource record into the resource node an expression holds.
 */
#include "authoring/resource.hpp"

namespace kestavo {

ExprNode ResourceRecord::to_expr_node() const {
  return ExprNode(ExprNode::Resource{.path = path, .name = name, .resource_kind = kind, .output_dim = output_dim});
}

}  // namespace kestavo
