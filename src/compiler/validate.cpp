#include "compiler/validate.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "error/kestavo_error.hpp"
#include "error/manifold_storage.hpp"
#include "model/path.hpp"

namespace kestavo {

namespace {

constexpr std::string_view kArrow = "\xE2\x86\x92";  // U+2192

// The record of the port that validation indexes first under `path`, or
// null: all system inputs, all system outputs, then per block in key order
// (of a repeated key the deepest) its inputs, outputs, states, discrete
// states and parameters.
const PortFields* find_declared(const CompileContext& ctx, PathId path) {
  const std::uint32_t port = CompileContext::at(ctx.declared_port, path);
  return port == kNoIndex ? nullptr : ctx.ports[port].fields;
}

// Every system output of the hierarchy, depth first.
template <class Visit>
void for_each_system_output(const CompileContext& ctx, Visit&& visit) {
  for (const CtxSystem& s : ctx.systems)
    for (std::uint32_t p = s.first_output; p < s.first_output + s.output_count; ++p) visit(*ctx.ports[p].system_port);
}

// The part of an update key after its last "::" (the whole key without one).
std::string_view state_name(std::string_view key) {
  const auto sep = key.rfind("::");
  return sep == std::string_view::npos ? key : key.substr(sep + 2);
}

// Whether an update key names a signal of the block `block_key`.
bool belongs_to(std::string_view key, std::string_view block_key) {
  const auto sep = key.rfind("::");
  return sep != std::string_view::npos && key.substr(0, sep) == block_key;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  out.append(text);
  out.push_back('\'');
  return out;
}

// Every expression of every block with its context path, maps in the order
// output_exprs, dynamics, next_step, constraints, effects, then every system
// output that carries one. Listed once for the three sweeps over them; an
// output's path comes from the context, other made paths are made once.
struct Expressions {
  struct Item {
    const ExprNode* expr;
    std::string_view context;  // into the description, the context or `made`
  };
  std::vector<Item> items;
  std::deque<std::string> made;
};

Expressions expressions_of(const CompileContext& ctx) {
  Expressions out;
  auto made = [&out](std::string_view block_key, std::string_view key) -> std::string_view {
    return out.made.emplace_back(make_port_path(block_key, key));
  };
  for (const std::uint32_t b : ctx.blocks_by_key) {
    const std::string_view block_key = ctx.blocks[b].key;
    const BlockIr& block = *ctx.blocks[b].ir;
    for (const auto& [key, expr] : block.output_exprs) {
      const PathId path = ctx.paths.find_port(block_key, key);
      out.items.push_back({&expr, path != kNoIndex ? ctx.path(path) : made(block_key, key)});
    }
    for (const auto& [key, expr] : block.dynamics) out.items.push_back({&expr, key});
    for (const auto& [key, expr] : block.next_step) out.items.push_back({&expr, key});
    for (const auto& [key, expr] : block.constraints) out.items.push_back({&expr, key});
    for (const auto& [key, expr] : block.effects) {
      const auto published = block.effect_output_paths.find(key);
      out.items.push_back({&expr, published != block.effect_output_paths.end() ? std::string_view(published->second)
                                                                               : made(block_key, key)});
    }
  }
  for_each_system_output(ctx, [&out](const PortIr& output) {
    if (output.expr) out.items.push_back({&*output.expr, output.port.path});
  });
  return out;
}

}  // namespace

std::vector<Diagnostic> validate(const SystemIr& system) { return validate(build_compile_context(system)); }

std::vector<Diagnostic> validate(const CompileContext& ctx) {
  // 1. What the checks read.
  ResourceNameSet resource_names;
  for (const CtxSystem& s : ctx.systems)
    for (const auto& entry : s.ir->resources) resource_names.insert(entry.first);
  DiagnosticCollector diags;

  // 2. Paths declared more than once, in byte order.
  for (const PathId id : ctx.declared_duplicates) {
    const std::string_view path = ctx.path(id);
    diags.error_at(check_code::kDuplicateSignalPath, "Signal path " + quoted(path) + " is declared more than once",
                   std::string(path));
  }

  // 3. Both ends of every connection declared.
  for (const CtxConnection& connection : ctx.connections) {
    const ConnectionIr& c = *connection.ir;
    if (!find_declared(ctx, connection.src)) {
      diags.error_at(check_code::kUnknownSignal, "Connection src " + quoted(c.src) + " not a known signal", c.src);
    }
    if (!find_declared(ctx, connection.dst)) {
      diags.error_at(check_code::kUnknownSignal, "Connection dst " + quoted(c.dst) + " not a known signal", c.dst);
    }
  }

  // 4. Shapes and element types of connections whose ends are known.
  for (const CtxConnection& connection : ctx.connections) {
    const ConnectionIr& c = *connection.ir;
    const PortFields* src = find_declared(ctx, connection.src);
    const PortFields* dst = find_declared(ctx, connection.dst);
    if (!src || !dst) continue;
    if (!src->dim.is_compatible(dst->dim)) {
      diags.error_at(check_code::kDimMismatch,
                     "Dim mismatch: " + quoted(c.src) + " " + src->dim.to_string() + " " + std::string(kArrow) + " " +
                         quoted(c.dst) + " " + dst->dim.to_string(),
                     c.src);
    }
    if (src->dtype != dst->dtype) {
      diags.error_at(check_code::kDtypeMismatch,
                     "DType mismatch: " + quoted(c.src) + " " + to_string(src->dtype) + " " + std::string(kArrow) +
                         " " + quoted(c.dst) + " " + to_string(dst->dtype),
                     c.dst);
    }
  }

  // 5. Operations known, argument counts within bounds.
  const Expressions expressions = expressions_of(ctx);
  for (const Expressions::Item& item : expressions.items) check_expr_ops(*item.expr, diags);

  // 6. Argument shapes of each top operation.
  for (const Expressions::Item& item : expressions.items) check_op_arg_dims(*item.expr, item.context, diags);

  // 7. Signals and resources declared.
  const std::function<bool(std::string_view)> declared = [&ctx](std::string_view path) {
    return find_declared(ctx, ctx.paths.find(path)) != nullptr;
  };
  for (const Expressions::Item& item : expressions.items) {
    check_expr_refs(*item.expr, declared, resource_names, diags, item.context);
  }

  // Steps 8 to 13 read the block's declarations as its interface files
  // them: under the same keys, with the same shapes, a state's manifold
  // Euclidean when none is declared.

  // 8. Output expressions for declared outputs only.
  {
    for (const std::uint32_t b : ctx.blocks_by_key) {
      const std::string_view block_key = ctx.blocks[b].key;
      const BlockIr& block = *ctx.blocks[b].ir;
      for (const auto& entry : block.output_exprs) {
        const std::string& key = entry.first;
        if (block.outputs.contains(key)) continue;
        diags.error_at(check_code::kUnknownOutputTarget,
                       "Block " + quoted(block_key) + " defines output expression for undeclared output " + quoted(key),
                       make_port_path(block_key, key));
      }
    }
  }

  // 9. Output shapes against their declarations.
  {
    for (const std::uint32_t b : ctx.blocks_by_key) {
      const std::string_view block_key = ctx.blocks[b].key;
      const BlockIr& block = *ctx.blocks[b].ir;
      for (const auto& [key, expr] : block.output_exprs) {
        const auto declared = block.outputs.find(key);
        if (declared == block.outputs.end()) continue;
        const std::optional<Dimension> dim = infer_expr_dim_strict(expr, diags);
        if (!dim || dim->is_compatible(declared->second.port.dim)) continue;
        const std::string target = make_port_path(block_key, key);
        diags.error_at(check_code::kOutputDim,
                       "Output " + quoted(target) + ": RHS " + dim->to_string() + " != declared " +
                           declared->second.port.dim.to_string(),
                       target);
      }
    }
  }

  // 10. System-output shapes.
  for_each_system_output(ctx, [&diags](const PortIr& output) {
    if (!output.expr) return;
    const std::optional<Dimension> dim = infer_expr_dim_strict(*output.expr, diags);
    if (!dim || dim->is_compatible(output.port.dim)) return;
    diags.error_at(check_code::kSystemOutputDim,
                   "System output " + quoted(output.port.path) + ": RHS " + dim->to_string() + " != declared " +
                       output.port.dim.to_string(),
                   output.port.path);
  });

  // 11. Dynamics live in the tangent space of their state.
  {
    for (const std::uint32_t b : ctx.blocks_by_key) {
      const std::string_view block_key = ctx.blocks[b].key;
      const BlockIr& block = *ctx.blocks[b].ir;
      for (const auto& [key, expr] : block.dynamics) {
        const auto state = block.states.find(state_name(key));
        if (state == block.states.end()) {
          diags.error_at(check_code::kUnknownDynamicsTarget,
                         "Block " + quoted(block_key) + " defines dynamics for undeclared state " + quoted(key), key);
          continue;
        }
        const PortDecl& spec = state->second;
        const Manifold manifold = spec.manifold.value_or(Manifold::Euclidean);
        Expected<Dimension, KestavoError> tangent = try_get_tangent_dim(manifold, spec.port.dim);
        if (!tangent.ok()) {
          diags.error_at(check_code::kInvalidTangent,
                         "State " + quoted(key) + " manifold " + to_string(manifold) +
                             " incompatible with dimension " + spec.port.dim.to_string() + ": " + tangent.error().message(),
                         key);
          continue;
        }
        const std::optional<Dimension> dim = infer_expr_dim_strict(expr, diags);
        if (!dim || dim->is_compatible(*tangent)) continue;
        diags.error_at(check_code::kDynamicsDim,
                       "Dynamics for " + quoted(key) + ": RHS " + dim->to_string() + " != tangent " +
                           tangent->to_string(),
                       key);
      }
    }
  }

  // 12. Constraints keep the state's storage shape.
  {
    for (const std::uint32_t b : ctx.blocks_by_key) {
      const std::string_view block_key = ctx.blocks[b].key;
      const BlockIr& block = *ctx.blocks[b].ir;
      for (const auto& [key, expr] : block.constraints) {
        const auto state = block.states.find(state_name(key));
        if (state == block.states.end()) {
          diags.error_at(check_code::kUnknownConstraintTarget,
                         "Block " + quoted(block_key) + " defines constraint for undeclared state " + quoted(key), key);
          continue;
        }
        const std::optional<Dimension> dim = infer_expr_dim_strict(expr, diags);
        if (!dim || dim->is_compatible(state->second.port.dim)) continue;
        diags.error_at(check_code::kConstraintDim,
                       "Constraint for " + quoted(key) + ": RHS " + dim->to_string() + " != state " +
                           state->second.port.dim.to_string(),
                       key);
      }
    }
  }

  // 13. Next-step updates of discrete states.
  {
    for (const std::uint32_t b : ctx.blocks_by_key) {
      const std::string_view block_key = ctx.blocks[b].key;
      const BlockIr& block = *ctx.blocks[b].ir;
      for (const auto& [key, expr] : block.next_step) {
        const auto state = block.discrete_states.find(state_name(key));
        if (state == block.discrete_states.end()) {
          diags.error_at(check_code::kUnknownNextStepTarget,
                         "Block " + quoted(block_key) + " defines next_step for undeclared discrete state " +
                             quoted(key),
                         key);
          continue;
        }
        const std::optional<Dimension> dim = infer_expr_dim_strict(expr, diags);
        if (!dim || dim->is_compatible(state->second.port.dim)) continue;
        diags.error_at(check_code::kNextStepDim,
                       "next_step for " + quoted(key) + ": RHS " + dim->to_string() + " != dstate " +
                           state->second.port.dim.to_string(),
                       key);
      }
    }
  }

  // 14. Updates target the block's own states.
  for (const std::uint32_t b : ctx.blocks_by_key) {
    const CtxBlock& entry = ctx.blocks[b];
    const std::string_view block_key = entry.key;
    auto check = [&](const ExprNodeMap& updates, std::string_view code, const char* what) {
      for (const auto& update : updates) {
        const std::string& key = update.first;
        if (belongs_to(key, block_key)) continue;
        diags.error_at(code, std::string(what) + " " + quoted(key) + " does not belong to block " + quoted(block_key),
                       key);
      }
    };
    check(entry.ir->dynamics, check_code::kForeignStateTarget, "State update target");
    check(entry.ir->constraints, check_code::kForeignStateTarget, "State update target");
    check(entry.ir->next_step, check_code::kForeignDstateTarget, "Discrete state update target");
  }

  // 15. Errors first, each level in the order found.
  return std::move(diags).into_sorted();
}

}  // namespace kestavo
