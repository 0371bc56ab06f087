#include "compiler/slices.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>

#include "ir/refs.hpp"
#include "model/path.hpp"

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

constexpr RootKind kRootKinds[] = {RootKind::StateOutput, RootKind::InputOutput, RootKind::Dynamics,
                                   RootKind::NextStep,    RootKind::Constraint,  RootKind::Effect};

constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

// Why a root is not in the programs.
std::string missing_root_message(const BlockProgramMap& programs, std::string_view block_path, std::string_view name) {
  if (programs.find(block_path) == programs.end()) {
    return "missing block program for execution slice " + quoted(block_path);
  }
  std::string root(block_path);
  root += kPortSeparator;
  root += name;
  return "missing expression root " + quoted(root);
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

// The paths Topology::get_port_path gives, each owner's path made once
// rather than once per port.
class PortPaths {
 public:
  explicit PortPaths(const Topology& topology) : topology_(topology) {}

  Result<std::string> of(PortId port) {
    const PortData* data = topology_.port(port);
    if (data == nullptr) return topology_.get_port_path(port);  // its failure
    const std::string* owner = nullptr;
    if (data->owner.is_system()) {
      auto [it, added] = systems_.try_emplace(data->owner.system_id());
      if (added) it->second = topology_.get_system_path(data->owner.system_id());
      owner = &it->second;
    } else {
      const BlockId block = data->owner.block_id();
      auto it = blocks_.find(block);
      if (it == blocks_.end()) it = blocks_.emplace(block, KS_TRY(topology_.get_block_path(block))).first;
      owner = &it->second;
    }
    return make_port_path(*owner, data->name);
  }

 private:
  const Topology& topology_;
  std::unordered_map<BlockId, std::string> blocks_;
  std::unordered_map<SystemId, std::string> systems_;
};

}  // namespace

RootKind output_root_kind(const BlockContext& context, std::string_view name) {
  const auto source = context.output_sources.find(name);
  const bool from_input = source != context.output_sources.end() && source->second == "input";
  return from_input ? RootKind::InputOutput : RootKind::StateOutput;
}

Result<SliceSources> SliceSources::from_contexts(const Topology& topology, const std::vector<BlockContext>& contexts) {
  SliceSources sources;
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  for (const BlockContext& context : contexts) {
    inputs += context.input_routes.size();
    outputs += context.output_ports.size();
  }
  sources.input_sources.reserve(inputs);
  sources.output_roots.reserve(outputs);
  PortPaths paths(topology);
  for (const BlockContext& context : contexts) {
    for (const auto& [input, port] : context.input_routes) {
      std::string driver = KS_TRY(paths.of(port));
      std::string key = context.block_path;
      key += kPortSeparator;
      key += input;
      sources.input_sources.insert_or_assign(std::move(key), std::move(driver));
    }
    for (const auto& [output, port] : context.output_ports) {
      std::string path = KS_TRY(paths.of(port));
      sources.output_roots.insert_or_assign(std::move(path),
                                            SliceRoot{context.block_path, output, output_root_kind(context, output)});
    }
  }
  return sources;
}

std::size_t SliceGraph::KeyHash::operator()(const Key& key) const {
  const std::hash<std::string_view> hash;
  std::size_t h = hash(key.block_path);
  h ^= hash(key.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h ^ static_cast<std::size_t>(key.kind);
}

std::size_t SliceGraph::ViewHash::operator()(std::string_view text) const {
  return std::hash<std::string_view>{}(text);
}

std::uint32_t SliceGraph::intern_block(std::string_view block_path) {
  const auto [it, added] = block_ids_.try_emplace(block_path, static_cast<std::uint32_t>(block_paths_.size()));
  if (added) block_paths_.push_back(block_path);
  return it->second;
}

// The node of a root that a reference reached: a root of the programs, or
// a broken node made (once) for it.
SliceGraph::NodeId SliceGraph::reached(const SliceRoot& root) {
  const Key key{root.block_path, root.name, root.kind};
  if (const auto found = node_ids_.find(key); found != node_ids_.end()) return found->second;
  Node node;
  node.block = intern_block(root.block_path);
  node.kind = root.kind;
  node.error = static_cast<std::int64_t>(errors_.size());
  errors_.push_back(missing_root_message(programs_, root.block_path, root.name));
  const NodeId id = static_cast<NodeId>(nodes_.size());
  nodes_.push_back(node);
  node_ids_.emplace(key, id);
  return id;
}

SliceGraph::SliceGraph(const BlockProgramMap& programs, const SliceSources& sources) : programs_(programs) {
  // Every root of the programs first, so that references find them.
  std::vector<const ExprNode*> expressions;
  for (const auto& [block_path, program] : programs) {
    const std::uint32_t block = intern_block(block_path);
    for (RootKind kind : kRootKinds) {
      for (const auto& [name, expr] : expressions_for(program, kind)) {
        Node node;
        node.block = block;
        node.recorded = recorded_name(name, kind);
        node.kind = kind;
        roots_by_kind_[static_cast<std::size_t>(kind)].push_back(static_cast<NodeId>(nodes_.size()));
        node_ids_.emplace(Key{block_path, name, kind}, static_cast<NodeId>(nodes_.size()));
        nodes_.push_back(node);
        expressions.push_back(&expr);
      }
    }
  }
  // Then what each one reads. Broken nodes made on the way come after them.
  for (std::size_t id = 0; id < expressions.size(); ++id) {
    const std::uint32_t first_input = static_cast<std::uint32_t>(inputs_.size());
    const std::uint32_t first_dependency = static_cast<std::uint32_t>(dependencies_.size());
    for (const std::string_view reference : signal_ref_path_views(*expressions[id], /*follow_outputs=*/false)) {
      std::string_view path = reference;
      if (const auto input = sources.input_sources.find(path); input != sources.input_sources.end()) {
        if (path.find(kPortSeparator) != std::string_view::npos) {
          inputs_.push_back(after_last_separator(input->first));
        }
        path = input->second;
      }
      // States, parameters, root inputs and inputs not driven by a block
      // output end here.
      const auto producer = sources.output_roots.find(path);
      if (producer == sources.output_roots.end()) continue;
      dependencies_.push_back(reached(producer->second));
    }
    Node& node = nodes_[id];
    node.first_input = first_input;
    node.input_count = static_cast<std::uint32_t>(inputs_.size()) - first_input;
    node.first_dependency = first_dependency;
    node.dependency_count = static_cast<std::uint32_t>(dependencies_.size()) - first_dependency;
  }
}

std::optional<SliceGraph::NodeId> SliceGraph::find(std::string_view block_path, std::string_view name,
                                                   RootKind kind) const {
  const auto found = node_ids_.find(Key{block_path, name, kind});
  if (found == node_ids_.end()) return std::nullopt;
  return found->second;
}

SliceBuilder::SliceBuilder(const SliceGraph& graph)
    : graph_(graph),
      visited_(graph.nodes_.size(), false),
      slot_of_block_(graph.block_paths_.size(), kNoSlot) {}

SliceBuilder::Pending& SliceBuilder::slice_of(std::uint32_t block) {
  std::uint32_t& slot = slot_of_block_[block];
  if (slot == kNoSlot) {
    slot = static_cast<std::uint32_t>(slices_.size());
    slices_.emplace_back().block_path = graph_.block_paths_[block];
  }
  return slices_[slot];
}

Result<void> SliceBuilder::require(std::string_view block_path, std::string_view name, RootKind kind) {
  const std::optional<SliceGraph::NodeId> node = graph_.find(block_path, name, kind);
  if (!node) return fail(KestavoError::Internal(missing_root_message(graph_.programs_, block_path, name)));
  return require(*node);
}

Result<void> SliceBuilder::require(SliceGraph::NodeId start) {
  pending_.clear();
  pending_.push_back(start);
  while (!pending_.empty()) {
    const SliceGraph::NodeId id = pending_.back();
    pending_.pop_back();
    // Marked before anything can fail, and kept marked if it does.
    if (visited_[id]) continue;
    visited_[id] = true;
    const SliceGraph::Node& node = graph_.nodes_[id];
    if (node.error >= 0) {
      return fail(KestavoError::Internal(graph_.errors_[static_cast<std::size_t>(node.error)]));
    }
    Pending& slice = slice_of(node.block);
    slice.names.emplace_back(slice_set_of(node.kind), node.recorded);
    for (std::uint32_t i = 0; i < node.input_count; ++i) {
      slice.names.emplace_back(SliceSet::InputRoutes, graph_.inputs_[node.first_input + i]);
    }
    for (std::uint32_t i = 0; i < node.dependency_count; ++i) {
      const SliceGraph::NodeId next = graph_.dependencies_[node.first_dependency + i];
      if (!visited_[next]) pending_.push_back(next);
    }
  }
  return Ok{};
}

std::vector<std::uint32_t> SliceGraph::block_ids_of(const std::vector<BlockContext>& contexts) const {
  std::vector<std::uint32_t> ids;
  ids.reserve(contexts.size());
  for (const BlockContext& context : contexts) {
    const auto block = block_ids_.find(context.block_path);
    ids.push_back(block == block_ids_.end() ? kNoBlock : block->second);
  }
  return ids;
}

ExecutionSlice SliceBuilder::finish(const std::vector<BlockContext>& contexts) && {
  return std::move(*this).finish(graph_.block_ids_of(contexts));
}

ExecutionSlice SliceBuilder::finish(const std::vector<std::uint32_t>& context_blocks) && {
  // The blocks kept, in context order, their names ordered and merged, so
  // that the result is allocated once.
  std::vector<Pending*> kept;
  kept.reserve(slices_.size());
  std::size_t names = 0;
  for (const std::uint32_t block : context_blocks) {
    if (block == SliceGraph::kNoBlock) continue;
    std::uint32_t& slot = slot_of_block_[block];
    if (slot == kNoSlot) continue;
    Pending& pending = slices_[slot];
    std::sort(pending.names.begin(), pending.names.end());
    pending.names.erase(std::unique(pending.names.begin(), pending.names.end()), pending.names.end());
    names += pending.names.size();
    kept.push_back(&pending);
    slot = kNoSlot;
  }
  ExecutionSlice result;
  result.blocks.reserve_blocks(kept.size());
  result.blocks.reserve_names(names);
  std::vector<SliceName> block_names;
  for (const Pending* pending : kept) {
    for (const auto& [set, name] : pending->names) block_names.push_back(SliceName{set, std::string(name)});
    result.blocks.push_back(std::string(pending->block_path), block_names);
  }
  return result;
}

Result<ExecutionSlice> build_slice(const SliceGraph& graph, const std::vector<BlockContext>& contexts,
                                   const std::vector<SliceRoot>& roots) {
  SliceBuilder builder(graph);
  for (const SliceRoot& root : roots) KS_TRY_VOID(builder.require(root.block_path, root.name, root.kind));
  return std::move(builder).finish(contexts);
}

Result<ExecutionSlices> build_execution_slices(const Topology& topology, const ExecutionPlan& plan,
                                               const BlockProgramMap& programs) {
  const SliceSources sources = KS_TRY(SliceSources::from_contexts(topology, plan.contexts));
  const SliceGraph graph(programs, sources);
  const std::vector<SliceRoot> observation = observation_roots(plan, programs);
  const std::vector<std::uint32_t> context_blocks = graph.block_ids_of(plan.contexts);

  // Roots of the programs by kind; the slices' contents do not depend on
  // the order in which roots are required.
  const auto require_kinds = [&](SliceBuilder& builder, std::initializer_list<RootKind> kinds) -> Result<void> {
    for (RootKind kind : kinds) {
      for (SliceGraph::NodeId node : graph.roots_of(kind)) KS_TRY_VOID(builder.require(node));
    }
    return Ok{};
  };
  const auto require_observed = [&](SliceBuilder& builder) -> Result<void> {
    for (const SliceRoot& root : observation) KS_TRY_VOID(builder.require(root.block_path, root.name, root.kind));
    return Ok{};
  };
  const auto slice = [&](std::initializer_list<RootKind> kinds, bool observed) -> Result<ExecutionSlice> {
    SliceBuilder builder(graph);
    KS_TRY_VOID(require_kinds(builder, kinds));
    if (observed) KS_TRY_VOID(require_observed(builder));
    return std::move(builder).finish(context_blocks);
  };

  using enum RootKind;
  ExecutionSlices slices;
  slices.full = KS_TRY(slice({StateOutput, InputOutput, Dynamics, NextStep, Constraint, Effect}, false));
  slices.continuous = KS_TRY(slice({Dynamics, NextStep}, true));
  slices.dynamics = KS_TRY(slice({Dynamics}, false));
  slices.transition = KS_TRY(slice({NextStep}, false));
  slices.constraint = KS_TRY(slice({Constraint}, false));
  slices.observation = KS_TRY(slice({}, true));
  return slices;
}

}  // namespace kestavo
