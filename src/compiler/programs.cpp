#include "compiler/programs.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ir/block_interface.hpp"
#include "model/path.hpp"

namespace kestavo {

namespace {

// The outputs of a stored interface, of either store.
using InterfaceOutputs = decltype(std::declval<BlockInterfaceRef>().get<"outputs">());

// `needs_inputs` is scratch, reused from block to block.
BlockProgram program_of(const std::string& block_path, const BlockIr& block, InterfaceOutputs outputs,
                        std::vector<bool>& needs_inputs) {
  BlockProgram program;
  program.path = block_path;
  // Copies share the expression nodes and hold the entries flat, in one
  // allocation of their count.
  program.dynamics = block.dynamics;
  program.next_step = block.next_step;
  program.constraints = block.constraints;
  program.effects = block.effects;

  program.effect_output_paths.reserve(block.effects.size());
  for (const auto& [name, expr] : block.effects) {
    const auto published = block.effect_output_paths.find(name);
    program.effect_output_paths.try_emplace(
        name, published != block.effect_output_paths.end() ? published->second : make_port_path(block_path, name));
  }

  // Each output's source found first, so that both maps are sized to what
  // they get; the names come in key order, each once.
  needs_inputs.clear();
  std::size_t inputs = 0;
  bool value_filed = false;
  for (const auto& [name, expr] : block.output_exprs) {
    const auto output = outputs.find(name);
    const bool needs = output != outputs.end() && output->second.get<"source">() == OutputSource::Input;
    needs_inputs.push_back(needs);
    inputs += needs;
    value_filed = value_filed || (needs && name == "value");
  }
  program.input_outputs.reserve(inputs + (block.jacobian && !value_filed ? 1 : 0));
  program.state_outputs.reserve(needs_inputs.size() - inputs);
  std::size_t i = 0;
  for (const auto& [name, expr] : block.output_exprs)
    (needs_inputs[i++] ? program.input_outputs : program.state_outputs).try_emplace(name, expr);

  // Written last, so it replaces an output expression filed as "value".
  if (block.jacobian) {
    ExprNode::List value;
    value.items.reserve(block.inputs.size());
    for (const auto& [key, decl] : block.inputs) {
      ExprNode::Signal signal;
      signal.name = decl.port.name;
      signal.path = decl.port.path;
      signal.signal_kind = SignalKind::Input;
      signal.dim = decl.port.dim;
      signal.dtype = decl.port.dtype;
      signal.unit = decl.port.unit();
      signal.description = decl.port.description();
      value.items.emplace_back(std::move(signal));
    }
    program.input_outputs.insert_or_assign("value", ExprNode(std::move(value)));
  }
  return program;
}

// One program per key, in key order, of the block met last under it: the
// one a walk replacing earlier blocks of a key keeps.
template <class InterfaceOf>
BlockProgramMap programs_of(const CompileContext& ctx, InterfaceOf&& interface_of) {
  BlockProgramMap programs;
  programs.reserve(ctx.blocks_by_key.size());
  std::vector<bool> needs_inputs;
  for (std::size_t i = 0; i < ctx.blocks_by_key.size(); ++i) {
    const std::uint32_t b = ctx.blocks_by_key[i];
    std::string key(ctx.blocks[b].key);
    BlockProgram program = program_of(key, *ctx.blocks[b].ir, interface_of(b), needs_inputs);
    // The key given over: the map keeps no copy of a key that is its
    // program's path.
    programs.emplace_hint(programs.end(), std::move(key), std::move(program));
  }
  return programs;
}

// The shape as the node states it; nothing is inferred.
Dimension effect_shape(const ExprNode& node) {
  if (const auto signal = node.if_signal()) return signal->dim;
  if (const auto expr = node.if_expr()) return expr->shape.value_or(Dimension::scalar());
  if (const auto* literal = node.if_literal()) return literal->shape;
  return Dimension::scalar();
}

KestavoError layout_too_large() {
  return KestavoError::BuilderError("effect layout size does not fit in 64 bits");
}

}  // namespace

BlockProgramMap build_block_programs(const SystemIr& system) {
  const CompileContext ctx = build_compile_context(system);
  return programs_of(ctx, [&ctx](std::uint32_t b) { return ctx.interfaces[b].get<"outputs">(); });
}

BlockProgramMap build_block_programs(const CompileContext& ctx, const BlockInterfaceMap& interfaces) {
  // Both in key order: the interfaces are walked beside the keys.
  std::size_t known = 0;
  BlockInterfaces derived;
  return programs_of(ctx, [&](std::uint32_t b) {
    const CtxBlock& block = ctx.blocks[b];
    while (known < interfaces.size() && interfaces.key(known) < block.key) ++known;
    if (known < interfaces.size() && interfaces.key(known) == block.key) return interfaces[known].get<"outputs">();
    derived = BlockInterfaces{};
    add_block_interface(*block.ir, derived);
    return derived[0].get<"outputs">();
  });
}

Result<void> collect_effect_layout(const SystemIr& system, EffectLayout& layout) {
  EffectLayout working = layout;
  bool overflow = false;
  for_each_system_depth_first(system, [&working, &overflow](const SystemIr& current) {
    if (overflow) return;
    for (const auto& [block_key, block] : current.blocks) {
      for (const auto& [name, expr] : block.effects) {
        const Dimension shape = effect_shape(expr);
        std::uint64_t count = 0;
        std::uint64_t next_total = 0;
        if (!shape.element_count(count) || __builtin_add_overflow(working.total_size, count, &next_total)) {
          overflow = true;
          return;
        }
        std::string path;
        const auto published =
            block.effect_output_paths.empty() ? block.effect_output_paths.end() : block.effect_output_paths.find(name);
        path = published != block.effect_output_paths.end() ? published->second : make_port_path(block_key, name);
        working.effect_layout.insert_or_assign(path, EffectSlot{working.total_size, shape});
        working.ordered_paths.push_back(std::move(path));
        working.total_size = next_total;
      }
    }
  });
  if (overflow) return fail(layout_too_large());
  layout = std::move(working);
  return Ok{};
}

Result<EffectLayout> build_effect_layout(const SystemIr& system) {
  EffectLayout layout;
  KS_TRY_VOID(collect_effect_layout(system, layout));
  return layout;
}

}  // namespace kestavo
