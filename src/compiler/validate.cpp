#include "compiler/validate.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "compiler/check_codes.hpp"
#include "compiler/expr_checks.hpp"
#include "error/kestavo_error.hpp"
#include "error/manifold_storage.hpp"
#include "model/path.hpp"
#include "support/prefetch.hpp"
#include "support/text.hpp"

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

// Every expression of every block with its context path, maps in the order
// output_exprs, dynamics, next_step, constraints, effects, then every system
// output that carries one. Listed once for the three sweeps over them; an
// output's path comes from the context, other made paths are made once.
struct Expressions {
  struct Item {
    const ExprNode* expr;
    std::string_view context;  // into the description, the context or `made`
    std::uint32_t block;       // kNoIndex for a system output
  };
  std::vector<Item> items;
  std::deque<std::string> made;
};

// The expressions of block `b`, appended.
void add_block_expressions(const CompileContext& ctx, std::uint32_t b, Expressions& out) {
  auto made = [&out](std::string_view block_key, std::string_view key) -> std::string_view {
    return out.made.emplace_back(make_port_path(block_key, key));
  };
  const CtxBlock& entry = ctx.blocks[b];
  const std::string_view block_key = entry.key;
  const BlockIr& block = *entry.ir;
  // An output expression mostly targets a declared output, whose port path
  // the context already holds: the block's output ports and its output
  // expressions both come in key order, so one cursor finds each. Any other
  // key asks the arena.
  const std::uint32_t ports_end = entry.first_port + entry.port_count;
  std::uint32_t port = entry.first_port;
  while (port < ports_end && ctx.ports[port].section != PortSection::Output) ++port;
  const auto is_output = [&](std::uint32_t p) { return p < ports_end && ctx.ports[p].section == PortSection::Output; };
  for (const auto& [key, expr] : block.output_exprs) {
    while (is_output(port) && *ctx.ports[port].key < key) ++port;
    const bool declared = is_output(port) && *ctx.ports[port].key == key;
    const PathId path = declared ? ctx.ports[port].structural : ctx.paths.find_port(block_key, key);
    out.items.push_back({&expr, path != kNoIndex ? ctx.path(path) : made(block_key, key), b});
  }
  for (const auto& [key, expr] : block.dynamics) out.items.push_back({&expr, key, b});
  for (const auto& [key, expr] : block.next_step) out.items.push_back({&expr, key, b});
  for (const auto& [key, expr] : block.constraints) out.items.push_back({&expr, key, b});
  for (const auto& [key, expr] : block.effects) {
    const auto published = block.effect_output_paths.find(key);
    out.items.push_back({&expr,
                         published != block.effect_output_paths.end() ? std::string_view(published->second)
                                                                      : made(block_key, key),
                         b});
  }
}

Expressions expressions_of(const CompileContext& ctx) {
  Expressions out;
  for (const std::uint32_t b : ctx.blocks_by_key) add_block_expressions(ctx, b, out);
  for_each_system_output(ctx, [&out](const PortIr& output) {
    if (output.expr) out.items.push_back({&*output.expr, output.port.path, kNoIndex});
  });
  return out;
}

// The checks' prefetches. A block's record; its maps' first entries and
// its ports' keys and shapes; its expressions' top records.
KESTAVO_PREFETCH_ENTRY void prefetch_blocks(const CompileContext& ctx, std::size_t at) {
  constexpr std::size_t kAhead = kPrefetchBlocksAhead;
  const std::vector<std::uint32_t>& order = ctx.blocks_by_key;
  if (at + 3 * kAhead < order.size()) {
    const CtxBlock& entry = ctx.blocks[order[at + 3 * kAhead]];
    prefetch(&entry.ir->inputs);
    prefetch(&entry.ir->output_exprs);
    prefetch(&entry.ir->effects);
    if (entry.port_count > 0) prefetch(&ctx.ports[entry.first_port]);
  }
  if (at + 2 * kAhead < order.size()) {
    const CtxBlock& entry = ctx.blocks[order[at + 2 * kAhead]];
    prefetch_first_entry(entry.ir->output_exprs);
    prefetch_first_entry(entry.ir->dynamics);
    prefetch_first_entry(entry.ir->next_step);
    prefetch_first_entry(entry.ir->constraints);
    for (std::uint32_t p = entry.first_port; p < entry.first_port + entry.port_count; ++p) {
      prefetch(ctx.ports[p].key);
      prefetch(&ctx.ports[p].fields->dim);
    }
  }
  if (at + kAhead < order.size()) {
    const BlockIr& ir = *ctx.blocks[order[at + kAhead]].ir;
    prefetch_expression_records(ir.output_exprs);
    prefetch_expression_records(ir.dynamics);
    prefetch_expression_records(ir.next_step);
    prefetch_expression_records(ir.constraints);
  }
}

// Each check on one connection, expression, block or system output. The
// checks are independent of one another: run in any order they find the
// same set of findings.
class Checks {
 public:
  Checks(const CompileContext& ctx, const ResourceNameSet& resource_names, DiagnosticCollector& diags)
      : ctx_(ctx), resource_names_(resource_names), diags_(diags) {}

  // 2. Paths declared more than once, in byte order.
  void duplicate_paths() {
    for (const PathId id : ctx_.declared_duplicates) {
      const std::string_view path = ctx_.path(id);
      diags_.error_at(check_code::kDuplicateSignalPath, "Signal path " + quoted(path) + " is declared more than once",
                      std::string(path));
    }
  }

  // 3. Both ends of a connection declared.
  void connection_ends(const CtxConnection& connection) {
    connection_ends(*connection.ir, find_declared(ctx_, connection.src), find_declared(ctx_, connection.dst));
  }

  // 4. Shapes and element types of a connection whose ends are known.
  void connection_shapes(const CtxConnection& connection) {
    connection_shapes(*connection.ir, find_declared(ctx_, connection.src), find_declared(ctx_, connection.dst));
  }

  // 3 and 4 at once, each end looked up once.
  void connection(const CtxConnection& connection) {
    const PortFields* src = find_declared(ctx_, connection.src);
    const PortFields* dst = find_declared(ctx_, connection.dst);
    connection_ends(*connection.ir, src, dst);
    connection_shapes(*connection.ir, src, dst);
  }

  // 5. Operations known, argument counts within bounds.
  void expr_ops(const Expressions::Item& item) { check_expr_ops(*item.expr, diags_); }

  // 6. Argument shapes of the top operation.
  void expr_arg_dims(const Expressions::Item& item) { check_op_arg_dims(*item.expr, item.context, diags_); }

  // 7. Signals and resources declared.
  void expr_refs(const Expressions::Item& item) {
    reader_ = item.block;
    check_expr_refs(*item.expr, declared_, resource_names_, diags_, item.context);
  }

  // 5 and 7 at once, stopping at the first finding: whether they find none.
  bool expr_ops_and_refs_clean(const Expressions::Item& item) {
    reader_ = item.block;
    return kestavo::expr_ops_and_refs_clean(
        *item.expr, [this](std::string_view path) { return is_declared(path); }, resource_names_);
  }

  bool found_any() const { return !diags_.diagnostics().empty(); }

  // Steps 8 to 13 read the block's declarations as its interface files
  // them: under the same keys, with the same shapes, a state's manifold
  // Euclidean when none is declared.

  // 8. Output expressions for declared outputs only.
  void output_targets(std::uint32_t b) {
    const std::string_view block_key = ctx_.blocks[b].key;
    const BlockIr& block = *ctx_.blocks[b].ir;
    for (const auto& entry : block.output_exprs) {
      const std::string& key = entry.first;
      if (block.outputs.contains(key)) continue;
      diags_.error_at(check_code::kUnknownOutputTarget,
                      "Block " + quoted(block_key) + " defines output expression for undeclared output " + quoted(key),
                      make_port_path(block_key, key));
    }
  }

  // 9. Output shapes against their declarations.
  void output_shapes(std::uint32_t b) {
    const std::string_view block_key = ctx_.blocks[b].key;
    const BlockIr& block = *ctx_.blocks[b].ir;
    for (const auto& [key, expr] : block.output_exprs) {
      const auto declared = block.outputs.find(key);
      if (declared == block.outputs.end()) continue;
      const std::optional<Dimension> dim = infer_expr_dim_strict(expr, diags_);
      if (!dim || dim->is_compatible(declared->second.port.dim)) continue;
      const std::string target = make_port_path(block_key, key);
      diags_.error_at(check_code::kOutputDim,
                      "Output " + quoted(target) + ": RHS " + dim->to_string() + " != declared " +
                          declared->second.port.dim.to_string(),
                      target);
    }
  }

  // 10. A system output's shape.
  void system_output_shape(const PortIr& output) {
    if (!output.expr) return;
    const std::optional<Dimension> dim = infer_expr_dim_strict(*output.expr, diags_);
    if (!dim || dim->is_compatible(output.port.dim)) return;
    diags_.error_at(check_code::kSystemOutputDim,
                    "System output " + quoted(output.port.path) + ": RHS " + dim->to_string() + " != declared " +
                        output.port.dim.to_string(),
                    output.port.path);
  }

  // 11. Dynamics live in the tangent space of their state.
  void dynamics(std::uint32_t b) {
    const std::string_view block_key = ctx_.blocks[b].key;
    const BlockIr& block = *ctx_.blocks[b].ir;
    for (const auto& [key, expr] : block.dynamics) {
      const auto state = block.states.find(state_name(key));
      if (state == block.states.end()) {
        diags_.error_at(check_code::kUnknownDynamicsTarget,
                        "Block " + quoted(block_key) + " defines dynamics for undeclared state " + quoted(key), key);
        continue;
      }
      const PortDecl& spec = state->second;
      const Manifold manifold = spec.manifold.value_or(Manifold::Euclidean);
      Expected<Dimension, KestavoError> tangent = try_get_tangent_dim(manifold, spec.port.dim);
      if (!tangent.ok()) {
        diags_.error_at(check_code::kInvalidTangent,
                        "State " + quoted(key) + " manifold " + to_string(manifold) + " incompatible with dimension " +
                            spec.port.dim.to_string() + ": " + tangent.error().message(),
                        key);
        continue;
      }
      const std::optional<Dimension> dim = infer_expr_dim_strict(expr, diags_);
      if (!dim || dim->is_compatible(*tangent)) continue;
      diags_.error_at(check_code::kDynamicsDim,
                      "Dynamics for " + quoted(key) + ": RHS " + dim->to_string() + " != tangent " +
                          tangent->to_string(),
                      key);
    }
  }

  // 12. Constraints keep the state's storage shape.
  void constraints(std::uint32_t b) {
    const BlockIr& block = *ctx_.blocks[b].ir;
    state_updates(b, block.constraints, block.states,
                  {check_code::kUnknownConstraintTarget, " defines constraint for undeclared state ",
                   check_code::kConstraintDim, "Constraint for ", " != state "});
  }

  // 13. Next-step updates of discrete states.
  void next_steps(std::uint32_t b) {
    const BlockIr& block = *ctx_.blocks[b].ir;
    state_updates(b, block.next_step, block.discrete_states,
                  {check_code::kUnknownNextStepTarget, " defines next_step for undeclared discrete state ",
                   check_code::kNextStepDim, "next_step for ", " != dstate "});
  }

  // 14. Updates target the block's own states.
  void update_owners(std::uint32_t b) {
    const CtxBlock& entry = ctx_.blocks[b];
    const std::string_view block_key = entry.key;
    auto check = [&](const ExprNodeMap& updates, std::string_view code, const char* what) {
      for (const auto& update : updates) {
        const std::string& key = update.first;
        if (belongs_to(key, block_key)) continue;
        diags_.error_at(code, std::string(what) + " " + quoted(key) + " does not belong to block " + quoted(block_key),
                        key);
      }
    };
    check(entry.ir->dynamics, check_code::kForeignStateTarget, "State update target");
    check(entry.ir->constraints, check_code::kForeignStateTarget, "State update target");
    check(entry.ir->next_step, check_code::kForeignDstateTarget, "Discrete state update target");
  }

 private:
  void connection_ends(const ConnectionIr& c, const PortFields* src, const PortFields* dst) {
    if (!src) {
      diags_.error_at(check_code::kUnknownSignal, "Connection src " + quoted(c.src) + " not a known signal", c.src);
    }
    if (!dst) {
      diags_.error_at(check_code::kUnknownSignal, "Connection dst " + quoted(c.dst) + " not a known signal", c.dst);
    }
  }

  void connection_shapes(const ConnectionIr& c, const PortFields* src, const PortFields* dst) {
    if (!src || !dst) return;
    if (!src->dim.is_compatible(dst->dim)) {
      diags_.error_at(check_code::kDimMismatch,
                      "Dim mismatch: " + quoted(c.src) + " " + src->dim.to_string() + " " + std::string(kArrow) + " " +
                          quoted(c.dst) + " " + dst->dim.to_string(),
                      c.src);
    }
    if (src->dtype != dst->dtype) {
      diags_.error_at(check_code::kDtypeMismatch,
                      "DType mismatch: " + quoted(c.src) + " " + to_string(src->dtype) + " " + std::string(kArrow) +
                          " " + quoted(c.dst) + " " + to_string(dst->dtype),
                      c.dst);
    }
  }

  // The texts of one kind of state update.
  struct UpdateTexts {
    std::string_view unknown_code;
    const char* undeclared;  // after the block
    std::string_view dim_code;
    const char* lead;        // before the key
    const char* declared;    // before the state's shape
  };

  // Each update of `updates` names a state of `states` and keeps its shape.
  void state_updates(std::uint32_t b, const ExprNodeMap& updates, const PortDeclMap& states, const UpdateTexts& texts) {
    const std::string_view block_key = ctx_.blocks[b].key;
    for (const auto& [key, expr] : updates) {
      const auto state = states.find(state_name(key));
      if (state == states.end()) {
        diags_.error_at(texts.unknown_code, "Block " + quoted(block_key) + texts.undeclared + quoted(key), key);
        continue;
      }
      const std::optional<Dimension> dim = infer_expr_dim_strict(expr, diags_);
      if (!dim || dim->is_compatible(state->second.port.dim)) continue;
      diags_.error_at(texts.dim_code,
                      texts.lead + quoted(key) + ": RHS " + dim->to_string() + texts.declared +
                          state->second.port.dim.to_string(),
                      key);
    }
  }

  // An expression mostly reads its own block's ports, whose paths sit side
  // by side in the arena and are all declared (the block is one of
  // `blocks_by_key`): a small block's are matched there before the table
  // is asked. A block's port paths mostly share all but their key, so the
  // last byte tells most apart before the texts are compared.
  bool is_declared(std::string_view path) const {
    constexpr std::uint32_t kScannedPorts = 16;
    if (reader_ != kNoIndex && ctx_.blocks[reader_].port_count <= kScannedPorts && !path.empty()) {
      const CtxBlock& block = ctx_.blocks[reader_];
      for (std::uint32_t p = block.first_port; p < block.first_port + block.port_count; ++p) {
        const std::string_view port_path = ctx_.path(ctx_.ports[p].stored);
        if (port_path.size() == path.size() && port_path.back() == path.back() && port_path == path) return true;
      }
    }
    return find_declared(ctx_, ctx_.paths.find(path)) != nullptr;
  }

  const CompileContext& ctx_;
  const ResourceNameSet& resource_names_;
  DiagnosticCollector& diags_;
  std::uint32_t reader_ = kNoIndex;  // the block whose expression is read
  const std::function<bool(std::string_view)> declared_ = [this](std::string_view path) { return is_declared(path); };
};

// The checks step by step, each over everything: the order of findings.
void check_by_step(const CompileContext& ctx, Checks& checks) {
  checks.duplicate_paths();
  for (const CtxConnection& connection : ctx.connections) checks.connection_ends(connection);
  for (const CtxConnection& connection : ctx.connections) checks.connection_shapes(connection);
  const Expressions expressions = expressions_of(ctx);
  for (const Expressions::Item& item : expressions.items) checks.expr_ops(item);
  for (const Expressions::Item& item : expressions.items) checks.expr_arg_dims(item);
  for (const Expressions::Item& item : expressions.items) checks.expr_refs(item);
  for (const std::uint32_t b : ctx.blocks_by_key) checks.output_targets(b);
  for (const std::uint32_t b : ctx.blocks_by_key) checks.output_shapes(b);
  for_each_system_output(ctx, [&checks](const PortIr& output) { checks.system_output_shape(output); });
  for (const std::uint32_t b : ctx.blocks_by_key) checks.dynamics(b);
  for (const std::uint32_t b : ctx.blocks_by_key) checks.constraints(b);
  for (const std::uint32_t b : ctx.blocks_by_key) checks.next_steps(b);
  for (const std::uint32_t b : ctx.blocks_by_key) checks.update_owners(b);
}

// Whether the checks find nothing, run block by block, each block's
// expressions and declarations read while they are at hand; it stops at
// the first finding.
bool clean_by_block(const CompileContext& ctx, Checks& checks) {
  checks.duplicate_paths();
  for (std::size_t i = 0; i < ctx.connections.size(); ++i) {
    checks.connection(ctx.connections[i]);
  }
  if (checks.found_any()) return false;
  const auto expressions_clean = [&checks](const Expressions& listed) {
    for (const Expressions::Item& item : listed.items) {
      if (!checks.expr_ops_and_refs_clean(item)) return false;
      checks.expr_arg_dims(item);
    }
    return !checks.found_any();
  };
  Expressions listed;
  for (std::size_t i = 0; i < ctx.blocks_by_key.size(); ++i) {
    prefetch_blocks(ctx, i);
    const std::uint32_t b = ctx.blocks_by_key[i];
    listed.items.clear();
    listed.made.clear();
    add_block_expressions(ctx, b, listed);
    if (!expressions_clean(listed)) return false;
    checks.output_targets(b);
    checks.output_shapes(b);
    checks.dynamics(b);
    checks.constraints(b);
    checks.next_steps(b);
    checks.update_owners(b);
    if (checks.found_any()) return false;
  }
  listed.items.clear();
  listed.made.clear();
  for (std::size_t s = 0; s < ctx.systems.size(); ++s) {
    const CtxSystem& system = ctx.systems[s];
    for (std::uint32_t p = system.first_output; p < system.first_output + system.output_count; ++p) {
      const PortIr& output = *ctx.ports[p].system_port;
      if (output.expr) listed.items.push_back({&*output.expr, output.port.path, kNoIndex});
      checks.system_output_shape(output);
    }
  }
  return expressions_clean(listed);
}

}  // namespace

std::vector<Diagnostic> validate(const SystemIr& system) { return validate(build_compile_context(system)); }

std::vector<Diagnostic> validate(const CompileContext& ctx) {
  // 1. What the checks read.
  // The systems are read for them only when the context's walk met one.
  ResourceNameSet resource_names;
  for (std::size_t s = 0; ctx.has_resources && s < ctx.systems.size(); ++s) {
    for (const auto& entry : ctx.systems[s].ir->resources) resource_names.insert(entry.first);
  }

  // A description mostly passes: it is checked block by block, which reads
  // each block once and each expression in one walk. Only one with
  // findings is checked again step by step, for the findings and their
  // order.
  {
    DiagnosticCollector probe;
    Checks checks(ctx, resource_names, probe);
    if (clean_by_block(ctx, checks)) return {};
  }
  DiagnosticCollector diags;
  Checks checks(ctx, resource_names, diags);
  check_by_step(ctx, checks);

  // 15. Errors first, each level in the order found.
  return std::move(diags).into_sorted();
}

}  // namespace kestavo
