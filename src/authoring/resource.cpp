#include "authoring/resource.hpp"

namespace kestavo {

ExprNode ResourceRecord::to_expr_node() const { return ExprNode(ExprNode::Resource{path, name, kind, output_dim}); }

}  // namespace kestavo
