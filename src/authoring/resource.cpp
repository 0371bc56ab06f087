#include "authoring/resource.hpp"

namespace kestavo {

ExprNode PyResource::to_expr_node() const { return ExprNode(ExprNode::Resource{path, name, kind, output_dim}); }

}  // namespace kestavo
