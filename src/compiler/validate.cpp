#include "compiler/validate.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "error/kestavo_error.hpp"
#include "error/manifold_storage.hpp"
#include "ir/signal_index.hpp"
#include "model/path.hpp"

namespace kestavo {

namespace {

constexpr std::string_view kArrow = "\xE2\x86\x92";  // U+2192

// The hierarchy seen as one level, without copying it: every block by its
// full key (a key met again deeper in the tree keeps the deeper block, as a
// flat map filled in visiting order would), every connection and system
// port in hierarchy order, and the names of all resources.
struct Flattened {
  struct Block {
    std::string_view key;
    const BlockIr* block;
  };
  std::vector<Block> blocks;  // by key, byte order
  std::vector<std::reference_wrapper<const ConnectionIr>> connections;
  std::vector<std::reference_wrapper<const PortIr>> system_inputs;
  std::vector<std::reference_wrapper<const PortIr>> system_outputs;
  ResourceNameSet resource_names;
};

Flattened flatten(const SystemIr& system) {
  Flattened flat;
  for_each_system_depth_first(system, [&](const SystemIr& s) {
    for (const auto& [key, block] : s.blocks) flat.blocks.push_back({key, &block});
    for (const auto& entry : s.resources) flat.resource_names.insert(entry.first);
  });
  // Stable, so that of equal keys the one visited last stands last and is
  // kept.
  // A description of one system is in order already.
  const auto by_key = [](const Flattened::Block& a, const Flattened::Block& b) { return a.key < b.key; };
  if (!std::is_sorted(flat.blocks.begin(), flat.blocks.end(), by_key)) {
    std::stable_sort(flat.blocks.begin(), flat.blocks.end(), by_key);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < flat.blocks.size(); ++i) {
    if (i + 1 < flat.blocks.size() && flat.blocks[i + 1].key == flat.blocks[i].key) continue;
    flat.blocks[kept++] = flat.blocks[i];
  }
  flat.blocks.resize(kept);
  flat.connections = system.all_connections();
  flat.system_inputs = system.all_system_inputs();
  flat.system_outputs = system.all_system_outputs();
  return flat;
}

// The index a flat description would give: all system inputs, all system
// outputs, then per block (in key order) its inputs, outputs, states,
// discrete states and parameters. The first record of a path wins. Paths
// are views into the description, which outlives the checks.
struct Declared {
  DeclaredSignalMap signals;
  std::set<std::string_view> duplicates;  // byte order, each held once
};

Declared index_of(const Flattened& flat) {
  std::size_t ports = flat.system_inputs.size() + flat.system_outputs.size();
  for (const auto& entry : flat.blocks) {
    const BlockIr& b = *entry.block;
    ports += b.inputs.size() + b.outputs.size() + b.states.size() + b.discrete_states.size() + b.params.size();
  }
  Declared index;
  index.signals.reserve(ports);
  auto insert = [&index](std::string_view path, const Dimension& dim, DType dtype) {
    if (!index.signals.try_emplace(path, DeclaredSignal{&dim, dtype}).second) index.duplicates.insert(path);
  };
  for (const PortIr& port : flat.system_inputs) insert(port.port.path, port.port.dim, port.port.dtype);
  for (const PortIr& port : flat.system_outputs) insert(port.port.path, port.port.dim, port.port.dtype);
  auto add_ports = [&insert](const PortDeclMap& map) {
    for (const auto& entry : map) insert(entry.second.port.path, entry.second.port.dim, entry.second.port.dtype);
  };
  for (const auto& entry : flat.blocks) {
    const BlockIr& b = *entry.block;
    add_ports(b.inputs);
    add_ports(b.outputs);
    add_ports(b.states);
    add_ports(b.discrete_states);
    add_ports(b.params);
  }
  return index;
}

const DeclaredSignal* find_declared(const Declared& index, std::string_view path) {
  const auto found = index.signals.find(path);
  return found == index.signals.end() ? nullptr : &found->second;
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
// output that carries one. Listed once for the three sweeps over them, so a
// made path is made once.
struct Expressions {
  struct Item {
    const ExprNode* expr;
    const std::string* context;  // into the description or `made`
  };
  std::vector<Item> items;
  std::deque<std::string> made;
};

Expressions expressions_of(const Flattened& flat) {
  Expressions out;
  auto made = [&out](std::string path) -> const std::string* { return &out.made.emplace_back(std::move(path)); };
  for (const auto& [block_key, block_ptr] : flat.blocks) {
    const BlockIr& block = *block_ptr;
    for (const auto& [key, expr] : block.output_exprs) {
      out.items.push_back({&expr, made(make_port_path(block_key, key))});
    }
    for (const auto& [key, expr] : block.dynamics) out.items.push_back({&expr, &key});
    for (const auto& [key, expr] : block.next_step) out.items.push_back({&expr, &key});
    for (const auto& [key, expr] : block.constraints) out.items.push_back({&expr, &key});
    for (const auto& [key, expr] : block.effects) {
      const auto published = block.effect_output_paths.find(key);
      out.items.push_back({&expr, published != block.effect_output_paths.end() ? &published->second
                                                                               : made(make_port_path(block_key, key))});
    }
  }
  for (const PortIr& output : flat.system_outputs) {
    if (output.expr) out.items.push_back({&*output.expr, &output.port.path});
  }
  return out;
}

}  // namespace

std::vector<Diagnostic> validate(const SystemIr& system) {
  // 1. What the checks read.
  const Flattened flat = flatten(system);
  const Declared index = index_of(flat);
  const ResourceNameSet& resource_names = flat.resource_names;
  DiagnosticCollector diags;

  // 2. Paths declared more than once, in byte order.
  for (const std::string_view path : index.duplicates) {
    diags.error_at(check_code::kDuplicateSignalPath, "Signal path " + quoted(path) + " is declared more than once",
                   std::string(path));
  }

  // 3. Both ends of every connection declared.
  for (const ConnectionIr& c : flat.connections) {
    if (!find_declared(index, c.src)) {
      diags.error_at(check_code::kUnknownSignal, "Connection src " + quoted(c.src) + " not a known signal", c.src);
    }
    if (!find_declared(index, c.dst)) {
      diags.error_at(check_code::kUnknownSignal, "Connection dst " + quoted(c.dst) + " not a known signal", c.dst);
    }
  }

  // 4. Shapes and element types of connections whose ends are known.
  for (const ConnectionIr& c : flat.connections) {
    const DeclaredSignal* src = find_declared(index, c.src);
    const DeclaredSignal* dst = find_declared(index, c.dst);
    if (!src || !dst) continue;
    if (!src->dim->is_compatible(*dst->dim)) {
      diags.error_at(check_code::kDimMismatch,
                     "Dim mismatch: " + quoted(c.src) + " " + src->dim->to_string() + " " + std::string(kArrow) + " " +
                         quoted(c.dst) + " " + dst->dim->to_string(),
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
  const Expressions expressions = expressions_of(flat);
  for (const Expressions::Item& item : expressions.items) check_expr_ops(*item.expr, diags);

  // 6. Argument shapes of each top operation.
  for (const Expressions::Item& item : expressions.items) check_op_arg_dims(*item.expr, *item.context, diags);

  // 7. Signals and resources declared.
  for (const Expressions::Item& item : expressions.items) {
    check_expr_refs(*item.expr, index.signals, resource_names, diags, *item.context);
  }

  // Steps 8 to 13 read the block's declarations as its interface files
  // them: under the same keys, with the same shapes, a state's manifold
  // Euclidean when none is declared.

  // 8. Output expressions for declared outputs only.
  {
    for (const auto& [block_key, block_ptr] : flat.blocks) {
      const BlockIr& block = *block_ptr;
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
    for (const auto& [block_key, block_ptr] : flat.blocks) {
      const BlockIr& block = *block_ptr;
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
  for (const PortIr& output : flat.system_outputs) {
    if (!output.expr) continue;
    const std::optional<Dimension> dim = infer_expr_dim_strict(*output.expr, diags);
    if (!dim || dim->is_compatible(output.port.dim)) continue;
    diags.error_at(check_code::kSystemOutputDim,
                   "System output " + quoted(output.port.path) + ": RHS " + dim->to_string() + " != declared " +
                       output.port.dim.to_string(),
                   output.port.path);
  }

  // 11. Dynamics live in the tangent space of their state.
  {
    for (const auto& [block_key, block_ptr] : flat.blocks) {
      const BlockIr& block = *block_ptr;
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
    for (const auto& [block_key, block_ptr] : flat.blocks) {
      const BlockIr& block = *block_ptr;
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
    for (const auto& [block_key, block_ptr] : flat.blocks) {
      const BlockIr& block = *block_ptr;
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
  for (const Flattened::Block& entry : flat.blocks) {
    const std::string_view block_key = entry.key;
    auto check = [&](const ExprNodeMap& updates, std::string_view code, const char* what) {
      for (const auto& update : updates) {
        const std::string& key = update.first;
        if (belongs_to(key, block_key)) continue;
        diags.error_at(code, std::string(what) + " " + quoted(key) + " does not belong to block " + quoted(block_key),
                       key);
      }
    };
    check(entry.block->dynamics, check_code::kForeignStateTarget, "State update target");
    check(entry.block->constraints, check_code::kForeignStateTarget, "State update target");
    check(entry.block->next_step, check_code::kForeignDstateTarget, "Discrete state update target");
  }

  // 15. Errors first, each level in the order found.
  return std::move(diags).into_sorted();
}

}  // namespace kestavo
