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

#include "compiler/check_codes.hpp"
#include "ir/expr.hpp"
#include "ir/signal_index.hpp"
#include "model/types.hpp"
#include "plan/diagnostic.hpp"

namespace kestavo {

// The keys of a description's resources.
using ResourceNameSet = std::set<std::string, std::less<>>;

// Every operation of the tree registered, with a positional argument count
// within its bounds. Located at the operation's name. Reads the operation
// registry (built on first use).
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

// Whether check_expr_ops and check_expr_refs would both find nothing, in
// one walk that stops at the first finding. For telling a clean tree
// quickly; the findings themselves come from the two checks.
bool expr_ops_and_refs_clean(const ExprNode& expr, const std::function<bool(std::string_view)>& declared,
                             const ResourceNameSet& resources);

// The expression's shape; when there is none, says why: the inference's
// refusal (located at its operation) and, for an operation other than
// resource_call at the top, a warning without location.
std::optional<Dimension> infer_expr_dim_strict(const ExprNode& expr, DiagnosticCollector& diags);

// The expression's shape, or none; a refusal is dropped.
std::optional<Dimension> infer_expr_dim(const ExprNode& expr);

}  // namespace kestavo
