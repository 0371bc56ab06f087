#include "compiler/slices.hpp"

#include <cstddef>
#include <optional>
#include <utility>

#include "ir/refs.hpp"

namespace kestavo {
namespace {

constexpr std::string_view kPortSeparator = "::";

// The part after the last "::"; the whole text when there is none.
std::string_view after_last_separator(std::string_view text) {
  const std::size_t at = text.rfind(kPortSeparator);
  return at == std::string_view::npos ? text : text.substr(at + kPortSeparator.size());
}

const ExprNodeMap& expressions_for(const BlockProgram& program, RootKind kind) {
  switch (kind) {
    case RootKind::StateOutput:
      return program.state_outputs;
    case RootKind::InputOutput:
      return program.input_outputs;
    case RootKind::Dynamics:
      return program.dynamics;
    case RootKind::NextStep:
      return program.next_step;
    case RootKind::Constraint:
      return program.constraints;
    case RootKind::Effect:
      break;
  }
  return program.effects;
}

// Outputs and effects are recorded by name; derivatives, updates and
// constraints are keyed by state path and recorded by port name.
std::string_view recorded_name(std::string_view name, RootKind kind) {
  const bool keyed_by_path = kind == RootKind::Dynamics || kind == RootKind::NextStep || kind == RootKind::Constraint;
  return keyed_by_path ? after_last_separator(name) : name;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// Requires every key of one program map.
Result<void> require_all(SliceBuilder& builder, const std::string& block_path, const ExprNodeMap& exprs,
                         RootKind kind) {
  for (const auto& entry : exprs) KS_TRY_VOID(builder.require(block_path, entry.first, kind));
  return Ok{};
}

void append_all(std::vector<SliceRoot>& roots, const std::string& block_path, const ExprNodeMap& exprs,
                RootKind kind) {
  for (const auto& entry : exprs) roots.push_back({block_path, entry.first, kind});
}

// The observation roots: the output driving each routed root-system output,
// then every effect.
std::vector<SliceRoot> observation_roots(const ExecutionPlan& plan, const BlockProgramMap& programs) {
  // Each output port to the first context (and output) that lists it, so
  // that every route is one probe rather than a search of the contexts.
  struct Where {
    std::size_t context;
    std::size_t output;
  };
  std::unordered_map<PortId, Where> producers;
  for (std::size_t c = 0; c < plan.contexts.size(); ++c) {
    const std::vector<NamedPort>& outputs = plan.contexts[c].output_ports;
    for (std::size_t o = 0; o < outputs.size(); ++o) producers.try_emplace(outputs[o].second, Where{c, o});
  }

  std::vector<SliceRoot> roots;
  for (const auto& [port, source] : plan.output_routes) {
    if (!source) continue;
    const auto found = producers.find(*source);
    if (found == producers.end()) continue;  // driven by no block output
    const BlockContext& context = plan.contexts[found->second.context];
    const std::string& name = context.output_ports[found->second.output].first;
    roots.push_back({context.block_path, name, output_root_kind(context, name)});
  }
  for (const auto& [block_path, program] : programs) append_all(roots, block_path, program.effects, RootKind::Effect);
  return roots;
}

}  // namespace

RootKind output_root_kind(const BlockContext& context, std::string_view name) {
  const auto source = context.output_sources.find(name);
  const bool from_input = source != context.output_sources.end() && source->second == "input";
  return from_input ? RootKind::InputOutput : RootKind::StateOutput;
}

Result<SliceSources> SliceSources::from_contexts(const Topology& topology, const std::vector<BlockContext>& contexts) {
  SliceSources sources;
  for (const BlockContext& context : contexts) {
    for (const auto& [input, port] : context.input_routes) {
      std::string driver = KS_TRY(topology.get_port_path(port));
      std::string key = context.block_path;
      key += kPortSeparator;
      key += input;
      sources.input_sources.insert_or_assign(std::move(key), std::move(driver));
    }
    for (const auto& [output, port] : context.output_ports) {
      std::string path = KS_TRY(topology.get_port_path(port));
      sources.output_roots.insert_or_assign(std::move(path),
                                            SliceRoot{context.block_path, output, output_root_kind(context, output)});
    }
  }
  return sources;
}

std::size_t SliceBuilder::RootHash::operator()(const SliceRoot& root) const noexcept {
  const std::hash<std::string_view> hash;
  std::size_t h = hash(root.block_path);
  h ^= hash(root.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ static_cast<std::size_t>(root.kind);
}

SliceBuilder::SliceBuilder(const BlockProgramMap& programs, const SliceSources& sources)
    : programs_(programs), sources_(sources) {}

BlockExecutionSlice& SliceBuilder::slice_of(const std::string& block_path) {
  auto [it, inserted] = block_slices_.try_emplace(block_path);
  if (inserted) it->second.block_path = block_path;
  return it->second;
}

Result<void> SliceBuilder::require(std::string_view block_path, std::string_view name, RootKind kind) {
  pending_.clear();
  pending_.push_back({std::string(block_path), std::string(name), kind});
  while (!pending_.empty()) {
    SliceRoot next = std::move(pending_.back());
    pending_.pop_back();
    // Marked before anything can fail, and kept marked if it does.
    const auto [marked, fresh] = visited_.insert(std::move(next));
    if (!fresh) continue;
    const SliceRoot& root = *marked;

    const auto program = programs_.find(root.block_path);
    if (program == programs_.end()) {
      return fail(KestavoError::Internal("missing block program for execution slice " + quoted(root.block_path)));
    }
    const ExprNodeMap& exprs = expressions_for(program->second, root.kind);
    const auto expr = exprs.find(root.name);
    if (expr == exprs.end()) {
      return fail(KestavoError::Internal("missing expression root " +
                                         quoted(root.block_path + std::string(kPortSeparator) + root.name)));
    }

    BlockExecutionSlice& slice = slice_of(root.block_path);
    slice.set_for(root.kind).emplace(recorded_name(root.name, root.kind));

    for (const std::string& reference : signal_ref_paths(expr->second, /*follow_outputs=*/false)) {
      std::string_view path = reference;
      if (const auto input = sources_.input_sources.find(path); input != sources_.input_sources.end()) {
        if (path.find(kPortSeparator) != std::string_view::npos) {
          slice.input_routes.emplace(after_last_separator(path));
        }
        path = input->second;
      }
      // States, parameters, root inputs and inputs not driven by a block
      // output end here.
      const auto producer = sources_.output_roots.find(path);
      if (producer == sources_.output_roots.end()) continue;
      if (visited_.contains(producer->second)) continue;
      pending_.push_back(producer->second);
    }
  }
  return Ok{};
}

ExecutionSlice SliceBuilder::finish(const std::vector<BlockContext>& contexts) && {
  ExecutionSlice result;
  for (const BlockContext& context : contexts) {
    const auto found = block_slices_.find(context.block_path);
    if (found == block_slices_.end()) continue;
    result.blocks.push_back(std::move(found->second));
    block_slices_.erase(found);
  }
  return result;
}

Result<ExecutionSlice> build_slice(const SliceSources& sources, const std::vector<BlockContext>& contexts,
                                   const BlockProgramMap& programs, const std::vector<SliceRoot>& roots) {
  SliceBuilder builder(programs, sources);
  for (const SliceRoot& root : roots) KS_TRY_VOID(builder.require(root.block_path, root.name, root.kind));
  return std::move(builder).finish(contexts);
}

Result<ExecutionSlices> build_execution_slices(const Topology& topology, const ExecutionPlan& plan,
                                               const BlockProgramMap& programs) {
  const SliceSources sources = KS_TRY(SliceSources::from_contexts(topology, plan.contexts));
  const std::vector<SliceRoot> observation = observation_roots(plan, programs);
  ExecutionSlices slices;

  {
    SliceBuilder builder(programs, sources);
    for (const auto& [block_path, program] : programs) {
      KS_TRY_VOID(require_all(builder, block_path, program.state_outputs, RootKind::StateOutput));
      KS_TRY_VOID(require_all(builder, block_path, program.input_outputs, RootKind::InputOutput));
      KS_TRY_VOID(require_all(builder, block_path, program.dynamics, RootKind::Dynamics));
      KS_TRY_VOID(require_all(builder, block_path, program.next_step, RootKind::NextStep));
      KS_TRY_VOID(require_all(builder, block_path, program.constraints, RootKind::Constraint));
      KS_TRY_VOID(require_all(builder, block_path, program.effects, RootKind::Effect));
    }
    slices.full = std::move(builder).finish(plan.contexts);
  }

  {
    std::vector<SliceRoot> roots;
    for (const auto& [block_path, program] : programs) {
      append_all(roots, block_path, program.dynamics, RootKind::Dynamics);
      append_all(roots, block_path, program.next_step, RootKind::NextStep);
    }
    roots.insert(roots.end(), observation.begin(), observation.end());
    slices.continuous = KS_TRY(build_slice(sources, plan.contexts, programs, roots));
  }

  // One program map and kind per slice.
  const auto single = [&](ExprNodeMap BlockProgram::*member, RootKind kind) -> Result<ExecutionSlice> {
    SliceBuilder builder(programs, sources);
    for (const auto& [block_path, program] : programs) {
      KS_TRY_VOID(require_all(builder, block_path, program.*member, kind));
    }
    return std::move(builder).finish(plan.contexts);
  };
  slices.dynamics = KS_TRY(single(&BlockProgram::dynamics, RootKind::Dynamics));
  slices.transition = KS_TRY(single(&BlockProgram::next_step, RootKind::NextStep));
  slices.constraint = KS_TRY(single(&BlockProgram::constraints, RootKind::Constraint));

  slices.observation = KS_TRY(build_slice(sources, plan.contexts, programs, observation));
  return slices;
}

}  // namespace kestavo
