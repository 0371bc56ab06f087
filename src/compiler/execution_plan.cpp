#include "compiler/execution_plan.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/layout.hpp"
#include "topology/topology_paths.hpp"

namespace kestavo {
namespace {

// Raises `total` to the end of a stretch. Ends come from input sizes: one
// beyond 64 bits is refused, never wrapped.
Result<void> raise_total(std::uint64_t& total, std::uint64_t start, const Dimension& dim, const std::string& key) {
  std::uint64_t count = 0;
  std::uint64_t end = 0;
  if (!dim.element_count(count) || __builtin_add_overflow(start, count, &end))
    return fail(KestavoError::BuilderError("Layout of '" + key + "' " + dim.to_string() +
                                           " does not fit in 64-bit offsets"));
  if (end > total) total = end;
  return Ok{};
}

// The port feeding `input`: routes followed for as long as they go on.
// Routes made by routing reach their end in one step; a cycle among
// hand-made routes is refused instead of followed forever.
Result<PortId> feeding_port(const Topology& topology, const PortLinks& routes, PortId input) {
  PortId current = input;
  for (std::size_t steps = 0; const PortId* next = routes.get(current); ++steps) {
    if (steps == routes.size()) {
      Result<std::string> path = topology.get_port_path(input);
      return fail(KestavoError::Internal("Routes form a cycle from " + (path.ok() ? *path : input.debug())));
    }
    current = *next;
  }
  return current;
}

// A mapping's entries by port slot, so that the blocks' ports are found
// in one step rather than by a search over every laid-out port.
class LayoutIndex {
 public:
  using Entry = decltype(SignalMapping::port_layout)::value_type;

  explicit LayoutIndex(const SignalMapping& mapping) : mapping_(mapping) {
    std::uint32_t slots = 0;
    for (const Entry& e : mapping.port_layout)
      if (!e.first.is_null()) slots = std::max(slots, e.first.idx + 1);
    at_.assign(slots, nullptr);
    for (const Entry& e : mapping.port_layout)
      if (!e.first.is_null()) at_[e.first.idx] = &e;
  }

  // The entry of `port`, or null. A slot laid out under two versions is
  // searched for.
  const Entry* find(PortId port) const {
    if (port.idx < at_.size() && at_[port.idx] != nullptr) {
      const Entry* entry = at_[port.idx];
      if (entry->first == port) return entry;
    } else {
      return nullptr;
    }
    const auto it = mapping_.port_layout.find(port);
    return it == mapping_.port_layout.end() ? nullptr : &*it;
  }

 private:
  const SignalMapping& mapping_;
  std::vector<const Entry*> at_;  // into the mapping, which is not written while indexed
};

// The three mappings a block context reads, indexed once per plan.
struct LayoutIndexes {
  explicit LayoutIndexes(const VectorLayout& layout)
      : continuous_states(layout.continuous_states),
        discrete_states(layout.discrete_states),
        parameters(layout.parameters) {}
  LayoutIndex continuous_states, discrete_states, parameters;
};

constexpr std::uint32_t kNoGuess = 0xFFFFFFFFu;

// The place of the entry of `interfaces` under `path`: the guess when its
// key is the path, else the table's; the table's size for none.
std::size_t interface_of(const BlockInterfaceMap& interfaces, const InterfaceGuesses* guesses, BlockId id,
                         std::string_view path) {
  if (guesses != nullptr && id.idx < guesses->size()) {
    const std::uint32_t guess = (*guesses)[id.idx];
    if (guess != kNoGuess && interfaces.key(guess) == path) return guess;
  }
  return interfaces.find(path).position();
}

// Adds each block's context to the plan's stores in place, texts and lists
// straight from the topology: no context of its own per block.
class ContextBuilder {
 public:
  ContextBuilder(const Topology& topology, TopologyPaths& paths, const PortLinks& routes, const VectorLayout& layout,
                 const BlockInterfaceMap& interfaces, const InterfaceGuesses* guesses, BlockContexts& out)
      : topology_(topology),
        paths_(paths),
        routes_(routes),
        indexes_(layout),
        interfaces_(interfaces),
        guesses_(guesses),
        out_(out) {}

  // On failure the context begun is taken back.
  Result<void> add(BlockId id) {
    const BlockData* block = topology_.block(id);
    if (!block) return fail(KestavoError::BlockNotFound(id));
    // Valid until paths_ is asked again, which it is not below.
    const std::string_view path = KS_TRY(paths_.block(id));
    BlockContexts::RowBuilder row = out_.begin_row();
    row.set<"block_id">(id);
    row.set<"block_name">(block->name);
    row.set<"block_path">(path);
    Result<void> added = add_lists(row, *block);
    if (!added.ok()) {
      row.drop();
      return added;
    }
    const std::size_t interface = interface_of(interfaces_, guesses_, id, path);
    if (interface < interfaces_.size()) {
      // Walked in key order, each key once, as the sources are kept.
      for (const auto& [key, e] : interfaces_[interface].get<"outputs">()) {
        row.add<"output_sources">(key, e.get<"source">() == OutputSource::Input ? "input" : "state");
      }
    }
    row.finish();
    return Ok{};
  }

 private:
  // The lists that share an array go in in field order (inputs, outputs,
  // then the states' ports), so each element lands at the array's end,
  // while ports are looked at in the order whose first missing one is the
  // one reported: inputs, states, discrete states, parameters, outputs.
  Result<void> add_lists(BlockContexts::RowBuilder& row, const BlockData& block) {
    for (PortId port : block.inputs) {
      const PortData* data = topology_.port(port);
      if (!data) return fail(KestavoError::PortNotFound(port));
      row.add<"input_routes">(data->name, KS_TRY(feeding_port(topology_, routes_, port)));
    }
    state_ids_.clear();
    KS_TRY_VOID(add_slices<"state_slices">(row, block.states, indexes_.continuous_states, &state_ids_));
    const std::size_t states = state_ids_.size();
    KS_TRY_VOID(add_slices<"discrete_state_slices">(row, block.discrete_states, indexes_.discrete_states, &state_ids_));
    KS_TRY_VOID(add_slices<"param_slices">(row, block.params, indexes_.parameters, nullptr));
    for (PortId port : block.outputs) {
      const PortData* data = topology_.port(port);
      if (!data) return fail(KestavoError::PortNotFound(port));
      row.add<"output_ports">(data->name, port);
    }
    for (std::size_t i = 0; i < states; ++i) row.add<"state_port_ids">(state_ids_[i].first, state_ids_[i].second);
    for (std::size_t i = states; i < state_ids_.size(); ++i) {
      row.add<"dstate_port_ids">(state_ids_[i].first, state_ids_[i].second);
    }
    return Ok{};
  }

  // (name, offset, shape) of every listed port that the mapping lays out,
  // and its (name, port) into `ids` when given.
  template <FieldName List>
  Result<void> add_slices(BlockContexts::RowBuilder& row, const std::vector<PortId>& ports,
                          const LayoutIndex& mapping, std::vector<std::pair<std::string_view, PortId>>* ids) {
    for (PortId port : ports) {
      const PortData* data = topology_.port(port);
      if (!data) return fail(KestavoError::PortNotFound(port));
      const LayoutIndex::Entry* entry = mapping.find(port);
      if (entry == nullptr) continue;
      row.add<List>(data->name, entry->second.first, entry->second.second);
      if (ids) ids->emplace_back(data->name, port);
    }
    return Ok{};
  }

  const Topology& topology_;
  TopologyPaths& paths_;
  const PortLinks& routes_;
  const LayoutIndexes indexes_;
  const BlockInterfaceMap& interfaces_;
  const InterfaceGuesses* guesses_;
  BlockContexts& out_;
  // The states' and discrete states' ports of the block at hand, held
  // until the outputs' are in; reused from block to block.
  std::vector<std::pair<std::string_view, PortId>> state_ids_;
};

// By start, of equal starts in slot order: the entries are moved once,
// after their order is found on (start, index) pairs.
void order_by_start(SlicePlan& plan) {
  std::vector<SliceEntry>& slices = plan.slices;
  const auto by_start = [](const SliceEntry& a, const SliceEntry& b) { return a.start < b.start; };
  if (std::is_sorted(slices.begin(), slices.end(), by_start)) return;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(slices.size());
  for (std::uint32_t i = 0; i < slices.size(); ++i) order[i] = {slices[i].start, i};
  std::sort(order.begin(), order.end());
  std::vector<SliceEntry> sorted;
  sorted.reserve(slices.size());
  for (const auto& entry : order) sorted.push_back(std::move(slices[entry.second]));
  slices = std::move(sorted);
}

// Whether two mappings lay out the same ports in the same order.
bool same_ports(const SignalMapping& a, const SignalMapping& b) {
  if (a.port_layout.size() != b.port_layout.size()) return false;
  return std::equal(a.port_layout.begin(), a.port_layout.end(), b.port_layout.begin(),
                    [](const auto& x, const auto& y) { return x.first == y.first; });
}

// The block ports of `mapping` in slot order, so that entries sharing a
// start come out the same on every run; `kept` gets the index of each
// entry kept, when given.
Result<SlicePlan> block_ports_in_slot_order(const Topology& topology, TopologyPaths& paths,
                                            const SignalMapping& mapping, std::vector<std::uint32_t>* kept) {
  SlicePlan plan;
  plan.slices.reserve(mapping.port_layout.size());
  if (kept != nullptr) kept->reserve(mapping.port_layout.size());
  std::uint32_t i = 0;
  for (auto entry = mapping.port_layout.begin(); entry != mapping.port_layout.end(); ++entry, ++i) {
    const auto& [port, stretch] = *entry;
    const PortData* data = topology.port(port);
    if (!data) return fail(KestavoError::PortNotFound(port));
    if (data->owner.is_system()) continue;
    std::string path = KS_TRY(paths.port(port));
    KS_TRY_VOID(raise_total(plan.total_size, stretch.first, stretch.second, path));
    plan.slices.push_back(SliceEntry{stretch.first, stretch.second, std::move(path)});
    if (kept != nullptr) kept->push_back(i);
  }
  return plan;
}

Result<SlicePlan> block_port_plan(const Topology& topology, TopologyPaths& paths, const SignalMapping& mapping) {
  SlicePlan plan = KS_TRY(block_ports_in_slot_order(topology, paths, mapping, nullptr));
  order_by_start(plan);
  return plan;
}

// The plans of `mapping` and of `twin`, in that order. When the two lay
// out the same ports (states and their tangents), each path is made once
// and copied into the twin's plan.
Result<std::pair<SlicePlan, SlicePlan>> block_port_plans(const Topology& topology, TopologyPaths& paths,
                                                         const SignalMapping& mapping, const SignalMapping& twin) {
  if (!same_ports(mapping, twin)) {
    SlicePlan plan = KS_TRY(block_port_plan(topology, paths, mapping));
    return std::make_pair(std::move(plan), KS_TRY(block_port_plan(topology, paths, twin)));
  }
  std::vector<std::uint32_t> kept;
  SlicePlan plan = KS_TRY(block_ports_in_slot_order(topology, paths, mapping, &kept));
  SlicePlan twin_plan;
  twin_plan.slices.reserve(kept.size());
  // `kept` ascends: the twin's entries are met in one walk.
  std::size_t k = 0;
  std::uint32_t i = 0;
  for (auto entry = twin.port_layout.begin(); k < kept.size(); ++entry, ++i) {
    if (kept[k] != i) continue;
    const auto& stretch = entry->second;
    const std::string& path = plan.slices[k].key;
    KS_TRY_VOID(raise_total(twin_plan.total_size, stretch.first, stretch.second, path));
    twin_plan.slices.push_back(SliceEntry{stretch.first, stretch.second, path});
    ++k;
  }
  order_by_start(plan);
  order_by_start(twin_plan);
  return std::make_pair(std::move(plan), std::move(twin_plan));
}

// The laid-out ports of the root's inputs or outputs `names`, in name
// order: `visit(port, path)` for each, after its entry is added to the plan.
template <class Visit>
Result<SlicePlan> root_port_plan(const Topology& topology, const SignalMapping& mapping,
                                 const NameMap<PortId>& names, Visit&& visit) {
  TopologyPaths paths(topology);
  const SystemData* root = topology.system(topology.root());
  if (!root) return fail(KestavoError::SystemNotFound(topology.root()));
  SlicePlan plan;
  // The name maps are ordered byte-wise already.
  for (const auto& [name, port] : names) {
    auto it = mapping.port_layout.find(port);
    if (it == mapping.port_layout.end()) continue;
    if (!topology.port(port)) return fail(KestavoError::PortNotFound(port));
    std::string path = KS_TRY(paths.port(port));
    const auto& [start, dim] = it->second;
    KS_TRY_VOID(raise_total(plan.total_size, start, dim, path));
    plan.slices.push_back(SliceEntry{start, dim, path});
    visit(port, std::move(path));
  }
  plan.sort();
  return plan;
}

using InputPlan = std::pair<SlicePlan, std::vector<NamedPort>>;
using OutputPlan = std::pair<SlicePlan, std::vector<std::pair<PortId, std::optional<PortId>>>>;

// The root's laid-out inputs `names`.
Result<InputPlan> system_input_plan(const Topology& topology, const VectorLayout& layout,
                                    const NameMap<PortId>& names) {
  std::vector<NamedPort> port_ids;
  SlicePlan plan = KS_TRY(root_port_plan(topology, layout.inputs, names, [&](PortId port, std::string path) {
    port_ids.emplace_back(std::move(path), port);
  }));
  return std::make_pair(std::move(plan), std::move(port_ids));
}

// The root's laid-out outputs `names`.
Result<OutputPlan> system_output_plan(const Topology& topology, const VectorLayout& layout, const PortLinks& routes,
                                      const NameMap<PortId>& names) {
  std::vector<std::pair<PortId, std::optional<PortId>>> output_routes;
  SlicePlan plan = KS_TRY(root_port_plan(topology, layout.outputs, names, [&](PortId port, std::string) {
    const PortId* source = routes.get(port);
    output_routes.emplace_back(port, source ? std::optional<PortId>(*source) : std::nullopt);
  }));
  return std::make_pair(std::move(plan), std::move(output_routes));
}

}  // namespace

Result<ExecutionPlan> execution_plan_from_analysis(const Topology& topology, const PortLinks& routes,
                                                   const std::vector<BlockId>& order, const VectorLayout& layout,
                                                   const BlockInterfaceMap& interfaces,
                                                   const InterfaceGuesses* guesses) {
  ExecutionPlan plan;
  TopologyPaths paths(topology);
  plan.contexts.reserve(order.size());
  // Every listed port is a port of the topology and every slice a laid-out
  // one: bounds from which the stores' slack is then dropped.
  const std::size_t ports = topology.ports().size();
  plan.contexts.reserve_elements<"input_routes">(ports);
  plan.contexts.reserve_elements<"state_slices">(layout.continuous_states.port_layout.size() +
                                                 layout.discrete_states.port_layout.size() +
                                                 layout.parameters.port_layout.size());
  plan.contexts.reserve_elements<"output_sources">(ports);
  {
    ContextBuilder contexts(topology, paths, routes, layout, interfaces, guesses, plan.contexts);
    for (BlockId id : order) KS_TRY_VOID(contexts.add(id));
  }
  plan.contexts.shrink_to_fit();
  std::tie(plan.continuous_states_plan, plan.continuous_tangents_plan) =
      KS_TRY(block_port_plans(topology, paths, layout.continuous_states, layout.continuous_tangents));
  plan.discrete_states_plan = KS_TRY(block_port_plan(topology, paths, layout.discrete_states));
  plan.parameters_plan = KS_TRY(block_port_plan(topology, paths, layout.parameters));
  // The root's inputs and outputs named in one walk over the ports.
  const SystemPortNames names = system_port_names(topology, topology.root());
  std::tie(plan.inputs_plan, plan.input_port_ids) = KS_TRY(system_input_plan(topology, layout, names.inputs));
  std::tie(plan.outputs_plan, plan.output_routes) =
      KS_TRY(system_output_plan(topology, layout, routes, names.outputs));
  return plan;
}

InterfaceGuesses guess_interfaces(const CompileContext& ctx, const Topology& topology,
                                  const BlockInterfaceMap& interfaces) {
  // The maps hold one entry per key of `blocks_by_key`, in its order, and
  // block index b is slot b + 1 of a topology filled from the context.
  InterfaceGuesses guesses;
  if (interfaces.size() != ctx.blocks_by_key.size()) return guesses;
  guesses.assign(topology.blocks().size() + 1, kNoGuess);
  for (std::size_t i = 0; i < ctx.blocks_by_key.size(); ++i) {
    const std::uint32_t b = ctx.blocks_by_key[i];
    if (b + 1 < guesses.size()) guesses[b + 1] = static_cast<std::uint32_t>(i);
  }
  return guesses;
}

Result<SlicePlan> build_block_port_plan(const Topology& topology, const SignalMapping& mapping) {
  TopologyPaths paths(topology);
  return block_port_plan(topology, paths, mapping);
}

}  // namespace kestavo
