#pragma once
// The checks validation applies to single expressions: known operations and
// argument counts, the argument shapes of a few operation families, declared
// signals and resources, and the strict shape of a right-hand side.
//
// None of them fails: findings are added to the collector. The walks are
// iterative, and a shared subtree met again within one walk adds nothing
// (its findings would only repeat); a tree without sharing is checked
// occurrence by occurrence.

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "ir/expr.hpp"
#include "ir/expr_walk.hpp"
#include "ir/signal_index.hpp"
#include "model/types.hpp"
#include "plan/diagnostic.hpp"

namespace kestavo {

// The keys of a description's resources.
using ResourceNameSet = std::set<std::string, std::less<>>;

// Every operation of the tree registered, with a positional argument count
// within its bounds. Located at the operation's name. Looks operations up
// in the registry's fixed table, which needs no building.
void check_expr_ops(const ExprNode& expr, DiagnosticCollector& diags);

// The argument-shape rules of the top node only (element-wise group,
// "stack", "matmul", "concatenate"); located at `context_path`.
void check_op_arg_dims(const ExprNode& expr, std::string_view context_path, DiagnosticCollector& diags);

// The first two arguments of a matmul, each inferred on its own.
void check_matmul_dims(std::span<const ExprNode> args, DiagnosticCollector& diags, std::string_view context_path);

// Element counts of the items of a concatenate's list argument.
void check_concatenate_dims(std::span<const ExprNode> args, DiagnosticCollector& diags,
                            std::string_view context_path);

// Every physical signal the tree names declared in `index`, every resource
// in `resources`, and every resource_call naming a resource; located at
// `context_path`.
void check_expr_refs(const ExprNode& expr, const IrSignalIndex& index, const ResourceNameSet& resources,
                     DiagnosticCollector& diags, std::string_view context_path);

// The same check against any lookup: `declared(path)` tells whether the
// signal is declared.
void check_expr_refs(const ExprNode& expr, const std::function<bool(std::string_view)>& declared,
                     const ResourceNameSet& resources, DiagnosticCollector& diags, std::string_view context_path);

namespace expr_checks_detail {
// An operation node registered, its argument count within bounds, and, for
// a resource_call, naming a resource of `resources`.
bool call_clean(const ExprNode::ExprView& e, const ResourceNameSet& resources);
}  // namespace expr_checks_detail

// Whether check_expr_ops and check_expr_refs would both find nothing, in
// one walk that stops at the first finding. For telling a clean tree
// quickly; the findings themselves come from the two checks. `declared` is
// asked once per physical signal met, so it is taken as it is rather than
// behind a type-erased call.
template <class IsDeclared>
bool expr_ops_and_refs_clean(const ExprNode& expr, const IsDeclared& declared, const ResourceNameSet& resources) {
  return walk_expr(expr, [&](const ExprNode& node) {
    bool clean = true;
    switch (node.kind()) {
      case ExprNode::Kind::Expr: clean = expr_checks_detail::call_clean(node.as_expr(), resources); break;
      case ExprNode::Kind::Signal: {
        const ExprNode::SignalView s = node.as_signal();
        clean = is_computed(s.signal_kind) || s.path.empty() || declared(s.path);
        break;
      }
      case ExprNode::Kind::Resource: clean = resources.contains(node.as_resource().path); break;
      case ExprNode::Kind::List: case ExprNode::Kind::Index: case ExprNode::Kind::Literal: break;
    }
    return clean ? ExprVisit::descend() : ExprVisit::stop();
  });
}

// The expression's shape; when there is none, says why: the inference's
// refusal (located at its operation) and, for an operation other than
// resource_call at the top, a warning without location.
std::optional<Dimension> infer_expr_dim_strict(const ExprNode& expr, DiagnosticCollector& diags);

// The expression's shape, or none; a refusal is dropped.
std::optional<Dimension> infer_expr_dim(const ExprNode& expr);

}  // namespace kestavo
