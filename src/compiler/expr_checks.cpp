/*
 * Checks single expressions and reports every finding to a DiagnosticCollector without failing. It
 * checks that operations are registered and have allowed argument counts, that argument shapes fit
 * for four operation families, and that referenced signals and resources exist. It also infers
 * shapes, strictly or quietly. check_op_arg_dims picks a shape rule through arg_shape_rule, a
 * table built once and indexed by registry row, then calls the matching checker. The two
 * check_expr_refs overloads share one template walk, check_refs. call_clean gives the per-node
 * test that expr_ops_and_refs_clean uses, without writing any diagnostics.
 */
#include "compiler/expr_checks.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "compiler/check_codes.hpp"
#include "ir/expr_walk.hpp"
#include "ir/infer.hpp"
#include "ir/op_registry.hpp"
#include "ir/op_table.hpp"
#include "ir/shape_ops.hpp"

namespace kestavo {

namespace {

// Element counts are exact: rows × cols of two 64-bit sizes always fits, so
// no huge shape can wrap into a false match.
using Count = unsigned __int128;

// Scalars count as one element, vectors as their length, and matrices as rows × cols in 128 bits;
// for example Matrix(3, 4) gives 12. The return after the switch covers a tag value outside the
// enumeration.
Count element_count(const Dimension& dim) {
  switch (dim.tag()) {
    case Dimension::Tag::Scalar: return 1;
    case Dimension::Tag::Vector: return dim.first();
    case Dimension::Tag::Matrix: return static_cast<Count>(dim.rows()) * dim.cols();
  }
  return 1;
}

// std::to_string has no overload for a 128-bit count, so digits are collected least significant
// first and then reversed: 120 is stored as '0','2','1' and returned as "120". The do-while makes
// zero print as "0".
std::string decimal(Count value) {
  std::array<char, 40> digits{};  // 2^128 has 39 decimal digits
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  std::string out;
  out.reserve(n);
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

// Operation names that get the element-wise rule; a name matches only by exact text.
constexpr std::array<std::string_view, 13> kElementwiseOps = {
    "add",        "sub",         "mul",         "pow",         "max",
    "min",        "clip",        "truediv",     "smooth_abs",  "smooth_clip",
    "smooth_sqrt", "smooth_positive", "regularized_divide"};

// Which argument-shape rule applies to an operation.
enum class ArgShapeRule : std::uint8_t { None, Elementwise, Stack, Matmul, Concatenate };

// A linear scan of the element-wise names, then the three single-operation rules; any other name
// gets None.
ArgShapeRule arg_shape_rule_of_name(std::string_view op) {
  for (std::string_view name : kElementwiseOps) {
    if (name == op) return ArgShapeRule::Elementwise;
  }
  if (op == "stack") return ArgShapeRule::Stack;
  if (op == "matmul") return ArgShapeRule::Matmul;
  if (op == "concatenate") return ArgShapeRule::Concatenate;
  return ArgShapeRule::None;
}

// The rule by registry row, worked out once from the names: every rule
// names registered operations, so a name outside the registry has none.
ArgShapeRule arg_shape_rule(std::string_view op) {
  // Built on the first call as a function-local static, one rule per registry row, so later calls
  // only look up the row.
  static const auto by_row = [] {
    std::array<ArgShapeRule, op_table_detail::kRows> rules{};
    for (std::size_t row = 0; row < rules.size(); ++row) rules[row] = arg_shape_rule_of_name(op_rows()[row].spec.name);
    return rules;
  }();
  const OpRow* row = find_op_row(op);
  // The row's index is its pointer offset from the start of op_rows(); an unregistered name, for
  // which find_op_row gives null, has no rule.
  return row ? by_row[static_cast<std::size_t>(row - op_rows().data())] : ArgShapeRule::None;
}

// The reference is the first argument with a known non-scalar shape, and a shape only needs the
// same element count to pass. For example, with arguments Vector(6), Matrix(2, 3), Vector(4) the
// reference count is 6, the matrix passes, and position 2 is reported. If every known shape is
// scalar, nothing is checked.
void check_elementwise_dims(const ExprNode::ExprView& e, std::string_view context_path, DiagnosticCollector& diags) {
  // Positions count known shapes only: an argument without a shape is left
  // out of the numbering. The shapes are kept by the nodes, so they are read
  // twice rather than copied out.
  std::optional<Dimension> reference;
  for (const ExprNode& arg : e.args) {
    reference = infer_expr_dim(arg);
    if (reference && !reference->is_scalar()) break;
    reference.reset();
  }
  if (!reference) return;
  const Count reference_count = element_count(*reference);
  std::size_t j = 0;
  for (const ExprNode& arg : e.args) {
    const std::optional<Dimension> dim = infer_expr_dim(arg);
    if (!dim) continue;
    // j advances only for arguments whose shape is known, which keeps the positions the rule above
    // describes.
    const std::size_t position = j++;
    if (dim->is_scalar() || *dim == *reference || element_count(*dim) == reference_count) continue;
    diags.error_at(check_code::kBroadcastDim,
                   std::string(e.op) + ": arg " + std::to_string(position) + " has " + dim->to_string() +
                       ", cannot broadcast with " + reference->to_string() + " (different number of elements)",
                   std::string(context_path));
  }
}

// The shapes of a list argument's items; unknown shapes keep their place so
// that item numbers count every item.
std::vector<std::optional<Dimension>> item_dims(const ExprNode::List& list) {
  std::vector<std::optional<Dimension>> dims;
  dims.reserve(list.items.size());
  for (const ExprNode& item : list.items) dims.push_back(infer_expr_dim(item));
  return dims;
}

// Unlike concatenate, stack needs each item's shape to equal item 0's, not just its element count.
// If item 0's shape is unknown, nothing is checked; unknown later items are skipped but keep their
// numbers.
void check_stack_dims(std::span<const ExprNode> args, std::string_view context_path, DiagnosticCollector& diags) {
  if (args.empty() || !args[0].is_list()) return;
  const std::vector<std::optional<Dimension>> dims = item_dims(args[0].as_list());
  if (dims.empty() || !dims[0]) return;
  const Dimension& first = *dims[0];
  for (std::size_t i = 1; i < dims.size(); ++i) {
    if (!dims[i] || *dims[i] == first) continue;
    diags.error_at(check_code::kBroadcastDim,
                   "stack: item " + std::to_string(i) + " has " + dims[i]->to_string() + ", expected " +
                       first.to_string() + " (same as item 0)",
                   std::string(context_path));
  }
}

// A missing max_args means there is no upper bound: with min_args 2 and no maximum, five arguments
// fit.
bool arity_fits(const OpSpec& spec, std::uint64_t n) {
  return n >= spec.min_args && (!spec.max_args || n <= *spec.max_args);
}

// The resource a resource_call names, or null when it names none.
const ExprNode::Resource* called_resource(const ExprNode::ExprView& call) {
  // A "resource" keyword whose value is not a resource node also gives null, so the call counts as
  // naming none.
  const auto found = call.kwargs.find("resource");
  return found == call.kwargs.end() ? nullptr : found->second.if_resource();
}

template <class IsDeclared>
bool undeclared_signal(const ExprNode::SignalView& s, const IsDeclared& is_declared) {
  // Computed signal kinds and signals with an empty path are never reported as undeclared.
  return !is_computed(s.signal_kind) && !s.path.empty() && !is_declared(s.path);
}

}  // namespace

void check_expr_ops(const ExprNode& expr, DiagnosticCollector& diags) {
  // Every operation node of the tree is visited. An unknown operation is reported, and the walk
  // still continues into its arguments, so their own findings still appear.
  walk_expr(expr, [&](const ExprNode& node) {
    if (!node.is_expr()) return ExprVisit::descend();
    const ExprNode::ExprView e = node.as_expr();
    const OpSpec* found = find_op(e.op);
    if (!found) {
      diags.error_at(check_code::kUnknownOp, "Unknown op '" + std::string(e.op) + "'", std::string(e.op));
      return ExprVisit::descend();
    }
    const OpSpec& spec = *found;
    const std::uint64_t n = e.args.size();
    if (!arity_fits(spec, n)) {
      // The message shows the bounds as "min-max", or "min-*" when there is no maximum.
      diags.error_at(check_code::kWrongArity,
                     "Op '" + std::string(e.op) + "' expects " + std::to_string(spec.min_args) + "-" +
                         (spec.max_args ? std::to_string(*spec.max_args) : std::string("*")) + " args, got " +
                         std::to_string(n),
                     std::string(e.op));
    }
    return ExprVisit::descend();
  });
}

void check_op_arg_dims(const ExprNode& expr, std::string_view context_path, DiagnosticCollector& diags) {
  // Only the top node is checked; a tree whose root is not an operation has no shape rule.
  const auto e = expr.if_expr();
  if (!e) return;
  switch (arg_shape_rule(e->op)) {
    case ArgShapeRule::Elementwise: check_elementwise_dims(*e, context_path, diags); break;
    case ArgShapeRule::Stack: check_stack_dims(e->args, context_path, diags); break;
    case ArgShapeRule::Matmul: check_matmul_dims(e->args, diags, context_path); break;
    case ArgShapeRule::Concatenate: check_concatenate_dims(e->args, diags, context_path); break;
    case ArgShapeRule::None: break;
  }
}

void check_matmul_dims(std::span<const ExprNode> args, DiagnosticCollector& diags, std::string_view context_path) {
  if (args.size() < 2) return;  // the operation check reports the count
  const std::optional<Dimension> left = infer_expr_dim(args[0]);
  if (!left) return;
  const std::optional<Dimension> right = infer_expr_dim(args[1]);
  if (!right) return;
  auto report = [&](std::string message) {
    diags.error_at(check_code::kMatmulDim, std::move(message), std::string(context_path));
  };
  const Dimension& l = *left;
  const Dimension& r = *right;
  // When matmul_shape finds a result shape, nothing is reported. Otherwise only the scalar and
  // matrix-with-matrix pairings below produce a message.
  if (matmul_shape(l, r)) return;
  // Mismatches of a vector with a vector or a matrix are left to inference.
  if (l.is_scalar() && r.is_vector()) {
    report("matmul: scalar/vector dot product requires a one-element vector, got length " +
           std::to_string(r.first()));
  } else if (l.is_vector() && r.is_scalar()) {
    report("matmul: scalar/vector dot product requires a one-element vector, got length " +
           std::to_string(l.first()));
  } else if (l.is_scalar() && r.is_matrix()) {
    report("matmul: a scalar can represent only a one-element left vector, got matrix row dimension " +
           std::to_string(r.rows()));
  } else if (l.is_matrix() && r.is_scalar()) {
    report("matmul: a scalar can represent only a one-element right vector, got matrix inner dimension " +
           std::to_string(l.cols()));
  } else if (l.is_matrix() && r.is_matrix()) {
    report("matmul: inner dimensions must match, got Matrix(" + std::to_string(l.rows()) + ", " +
           std::to_string(l.cols()) + ") @ Matrix(" + std::to_string(r.rows()) + ", " + std::to_string(r.cols()) +
           ")");
  }
}

void check_concatenate_dims(std::span<const ExprNode> args, DiagnosticCollector& diags,
                            std::string_view context_path) {
  // At least two items are needed. Counts are compared in 128 bits and printed with decimal: item
  // 0 Matrix(2, 2) and item 1 Vector(3) give "item 1 has 3 elements, expected 4".
  if (args.empty() || !args[0].is_list()) return;
  const std::vector<std::optional<Dimension>> dims = item_dims(args[0].as_list());
  if (dims.size() < 2 || !dims[0]) return;
  const Count first = element_count(*dims[0]);
  for (std::size_t i = 1; i < dims.size(); ++i) {
    if (!dims[i]) continue;
    const Count count = element_count(*dims[i]);
    if (count == first) continue;
    diags.error_at(check_code::kBroadcastDim,
                   "concatenate: item " + std::to_string(i) + " has " + decimal(count) + " elements, expected " +
                       decimal(first) + " (same as item 0)",
                   std::string(context_path));
  }
}

namespace {

template <class IsDeclared>
void check_refs(const ExprNode& expr, const IsDeclared& is_declared, const ResourceNameSet& resources,
                DiagnosticCollector& diags, std::string_view context_path) {
  auto unknown_resource = [&](const std::string& path) {
    diags.error_at(check_code::kUnknownResource, "Expression references unknown resource '" + path + "'",
                   std::string(context_path));
  };
  // Every node is visited and every branch descends, so a finding in a subtree never hides the
  // findings under it.
  walk_expr(expr, [&](const ExprNode& node) {
    switch (node.kind()) {
      case ExprNode::Kind::Expr: {
        const ExprNode::ExprView e = node.as_expr();
        if (e.op != "resource_call") break;
        const ExprNode::Resource* resource = called_resource(e);
        // A resource_call without a resource keyword, or whose keyword holds no resource, is
        // reported as an invalid call rather than as an unknown resource.
        if (!resource) {
          diags.error_at(check_code::kInvalidResourceCall,
                         "resource_call requires a 'resource' kwarg referencing a declared resource.",
                         std::string(context_path));
        } else if (!resources.contains(resource->path)) {
          // The argument itself is visited below and reported again.
          unknown_resource(resource->path);
        }
        break;
      }
      case ExprNode::Kind::Signal: {
        const ExprNode::SignalView s = node.as_signal();
        if (undeclared_signal(s, is_declared)) {
          diags.error_at(check_code::kUnknownSignalRef,
                         "Expression references unknown signal '" + std::string(s.path) + "'",
                         std::string(context_path));
        }
        break;
      }
      case ExprNode::Kind::Resource: {
        const ExprNode::Resource& r = node.as_resource();
        if (!resources.contains(r.path)) unknown_resource(r.path);
        break;
      }
      // These kinds carry nothing to check themselves; their children are still walked.
      case ExprNode::Kind::List:
      case ExprNode::Kind::Index:
      case ExprNode::Kind::Literal:
        break;
    }
    return ExprVisit::descend();
  });
}

}  // namespace

void check_expr_refs(const ExprNode& expr, const IrSignalIndex& index, const ResourceNameSet& resources,
                     DiagnosticCollector& diags, std::string_view context_path) {
  // A signal counts as declared when the index holds an entry for its path.
  check_refs(
      expr, [&index](std::string_view path) { return index.get(path) != nullptr; }, resources, diags, context_path);
}

void check_expr_refs(const ExprNode& expr, const std::function<bool(std::string_view)>& declared,
                     const ResourceNameSet& resources, DiagnosticCollector& diags, std::string_view context_path) {
  check_refs(expr, declared, resources, diags, context_path);
}

// Applies the same tests as check_expr_ops and the resource_call branch of check_refs, but gives a
// bare answer and records nothing.
bool expr_checks_detail::call_clean(const ExprNode::ExprView& e, const ResourceNameSet& resources) {
  const OpSpec* spec = find_op(e.op);
  if (!spec || !arity_fits(*spec, e.args.size())) return false;
  if (e.op != "resource_call") return true;
  const ExprNode::Resource* resource = called_resource(e);
  return resource && resources.contains(resource->path);
}

std::optional<Dimension> infer_expr_dim_strict(const ExprNode& expr, DiagnosticCollector& diags) {
  MetaResult meta = infer_expr_meta(expr);
  if (!meta.ok()) {
    const MetadataError& error = meta.error();
    // An inference error is reported at its operation. The code then falls through, so an
    // operation other than resource_call at the top also gets the warning below.
    diags.error_at(check_code::kInvalidExpressionMetadata, error.op + ": " + error.message, error.op);
  } else if (*meta) {
    // A successful inference that gives a shape is returned without any diagnostic.
    return (*meta)->dim;
  }
  if (const auto e = expr.if_expr(); e && e->op != "resource_call") {
    // The warning is added directly to the diagnostics list rather than through error_at, so it
    // has neither location nor help text.
    diags.diagnostics().push_back(Diagnostic{
        .level = DiagnosticLevel::Warning,
        .code = std::string(check_code::kUninferrableDim),
        .message = "Cannot infer dimension for op '" + std::string(e->op) +
                   "'; dimension check skipped. This may hide type errors.",
        .location = std::nullopt,
        .help = std::nullopt});
  }
  return std::nullopt;
}

std::optional<Dimension> infer_expr_dim(const ExprNode& expr) {
  MetaResult meta = infer_expr_meta(expr);
  // Both an inference error and an inference without a shape end as no shape, and nothing is
  // reported.
  if (!meta.ok() || !*meta) return std::nullopt;
  return (*meta)->dim;
}

}  // namespace kestavo
