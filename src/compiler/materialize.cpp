#include "compiler/materialize.hpp"

#include <functional>
#include <type_traits>
#include <utility>

#include "error/manifold_storage.hpp"
#include "model/path.hpp"

namespace kestavo {
namespace {

// Maps a new port's path to it and to its record. Descriptions that passed
// validation never map a path twice; a hand-written one that does would
// orphan the earlier port, so it is refused.
Result<void> record_port(MaterializedMaps& maps, std::string path, PortId id, PortIr record) {
  auto [it, inserted] = maps.signal_to_port.try_emplace(std::move(path), id);
  if (!inserted) return fail(KestavoError::BuilderError("Duplicate port path: " + it->first));
  maps.port_metadata.insert_or_assign(it->first, std::move(record));
  return Ok{};
}

Result<void> add_system_ports(Topology& topology, SystemId system, const std::vector<PortIr>& ports, bool inputs,
                              MaterializedMaps& maps) {
  for (const PortIr& port : ports) {
    const PortFields& p = port.port;
    const PortId id = KS_TRY(inputs ? topology.add_input_to_system(system, p.name, p.dim, p.dtype)
                                    : topology.add_output_to_system(system, p.name, p.dim, p.dtype));
    KS_TRY_VOID(record_port(maps, p.path, id, port));
  }
  return Ok{};
}

Result<void> add_blocks(Topology& topology, SystemId system, const BlockIrMap& blocks, MaterializedMaps& maps) {
  // The map's order is the sorted order of `sorted_names`.
  for (const auto& [key_string, block_ir] : blocks) {
    // A block's key is its full path; its name within the system is the
    // last component.
    const std::string_view key = key_string;
    const std::size_t dot = key.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? key : key.substr(dot + 1);
    const BlockId block = KS_TRY(topology.add_block(system, name));
    KS_TRY_VOID(register_block_ports(topology, block, key, block_ir, maps));
  }
  return Ok{};
}

// A system's inputs and blocks: everything it adds before its subsystems.
Result<void> enter_system(const SystemIr& system, Topology& topology, SystemId id, MaterializedMaps& maps) {
  KS_TRY_VOID(add_system_ports(topology, id, system.system_inputs, true, maps));
  return add_blocks(topology, id, system.blocks, maps);
}

template <class Spec>
Result<void> add_block_port(Topology& topology, BlockId block, std::string_view block_key, const std::string& key,
                            const Spec& spec, PortKind kind, SignalKind signal_kind,
                            std::optional<JsonValue> default_value, MaterializedMaps& maps) {
  const PortId id = KS_TRY(topology.add_port_to_block(block, key, kind, spec.port.dim, spec.port.dtype));
  std::string path = make_port_path(block_key, key);
  // No expression; the signal kind and the manifold of the port's kind.
  PortIr record{.port = {.name = key,
                         .path = path,
                         .dim = spec.port.dim,
                         .dtype = spec.port.dtype,
                         .unit = spec.port.unit,
                         .description = spec.port.description},
                .signal_kind = signal_kind,
                .default_value = std::move(default_value),
                .manifold = kind.manifold()};
  return record_port(maps, std::move(path), id, std::move(record));
}

// The default declared under `key`; the interface was derived from these
// declarations, so the entry exists.
std::optional<JsonValue> declared_default(const PortDeclMap& decls, const std::string& key) {
  auto it = decls.find(key);
  return it == decls.end() ? std::nullopt : it->second.default_value;
}

}  // namespace

std::vector<std::string_view> sorted_names(const BlockIrMap& blocks) {
  // The map orders std::string keys, which compare as unsigned bytes: its
  // order is the sorted order.
  static_assert(std::is_same_v<BlockIrMap::key_compare, std::less<>>);
  std::vector<std::string_view> names;
  names.reserve(blocks.size());
  for (const auto& [key, block] : blocks) names.push_back(key);
  return names;
}

void collect_param_defaults(std::string_view block_key, const BlockInterface& interface,
                            DefaultValueBuildMap& param_defaults) {
  for (const auto& [key, spec] : interface.params)
    if (spec.default_value) param_defaults.insert_or_assign(make_port_path(block_key, key), *spec.default_value);
}

void collect_state_defaults(const SystemIr& root, DefaultValueBuildMap& state_defaults,
                            DefaultValueBuildMap& discrete_state_defaults) {
  for_each_system_depth_first(root, [&](const SystemIr& system) {
    for (const auto& [key, block] : system.blocks) {
      for (const auto& [name, decl] : block.states)
        if (decl.default_value) state_defaults.insert_or_assign(decl.port.path, *decl.default_value);
      for (const auto& [name, decl] : block.discrete_states)
        if (decl.default_value) discrete_state_defaults.insert_or_assign(decl.port.path, *decl.default_value);
    }
  });
}

Result<void> register_block_ports(Topology& topology, BlockId block, std::string_view block_key,
                                  const BlockIr& block_ir, MaterializedMaps& maps) {
  // Derived once: the ports, their records and the parameter defaults all
  // read this one interface.
  // Blocks come in key order within a system, so the end is the usual hint.
  bool output_cycle = false;
  const BlockInterface& interface =
      maps.block_interfaces
          .insert_or_assign(maps.block_interfaces.end(), std::string(block_key),
                            BlockInterface::from_block_ir(block_ir, output_cycle))
          ->second;
  // Refused by the schedule, after routing, like any other algebraic loop.
  if (output_cycle) KS_TRY_VOID(topology.mark_output_cycle(block));
  collect_param_defaults(block_key, interface, maps.param_defaults);

  for (const auto& [key, spec] : interface.inputs)
    KS_TRY_VOID(add_block_port(topology, block, block_key, key, spec, PortKind::input(), SignalKind::Input,
                               std::nullopt, maps));
  for (const auto& [key, spec] : interface.outputs)
    KS_TRY_VOID(add_block_port(topology, block, block_key, key, spec, PortKind::output(spec.source),
                               SignalKind::Output, std::nullopt, maps));
  for (const auto& [key, spec] : interface.states) {
    if (spec.manifold == Manifold::SO3) KS_TRY_VOID(try_get_so3_representation(spec.port.dim));
    KS_TRY_VOID(add_block_port(topology, block, block_key, key, spec, PortKind::state(spec.manifold),
                               SignalKind::State, declared_default(block_ir.states, key), maps));
  }
  for (const auto& [key, spec] : interface.discrete_states)
    KS_TRY_VOID(add_block_port(topology, block, block_key, key, spec, PortKind::discrete_state(),
                               SignalKind::DState, declared_default(block_ir.discrete_states, key), maps));
  for (const auto& [key, spec] : interface.params)
    KS_TRY_VOID(add_block_port(topology, block, block_key, key, spec, PortKind::param(), SignalKind::Param,
                               spec.default_value, maps));
  return Ok{};
}

Result<void> materialize_system(const SystemIr& system, Topology& topology, SystemId id, MaterializedMaps& maps) {
  // A frame per open system: its subsystems not yet added, in byte order
  // of key. A system's outputs are added when its frame closes, after
  // everything below it.
  struct Frame {
    const SystemIr* system;
    SystemId id;
    SystemIrMap::const_iterator next;
  };
  KS_TRY_VOID(enter_system(system, topology, id, maps));
  std::vector<Frame> stack;
  stack.push_back(Frame{&system, id, system.subsystems.begin()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.system->subsystems.end()) {
      KS_TRY_VOID(add_system_ports(topology, top.id, top.system->system_outputs, false, maps));
      stack.pop_back();
      continue;
    }
    const auto& [key, child] = *top.next++;
    const SystemId child_id = KS_TRY(topology.add_subsystem(top.id, key));
    KS_TRY_VOID(enter_system(child, topology, child_id, maps));
    stack.push_back(Frame{&child, child_id, child.subsystems.begin()});  // `top` is stale from here
  }
  return Ok{};
}

Result<void> materialize_topology(const SystemIr& root, Topology& topology, MaterializedMaps& maps) {
  KS_TRY_VOID(materialize_system(root, topology, topology.root(), maps));
  // Without subsystems this is the root's own list, and the walk above
  // added the root's inputs, blocks and outputs: the flat description takes
  // the same road, and refuses an unknown endpoint the same way.
  for (const ConnectionIr& connection : root.all_connections()) {
    auto source = maps.signal_to_port.find(connection.src);
    auto target = maps.signal_to_port.find(connection.dst);
    if (source == maps.signal_to_port.end() || target == maps.signal_to_port.end())
      return fail(KestavoError::BuilderError("Connection references unknown port: " + connection.src + " -> " +
                                             connection.dst));
    KS_TRY_VOID(topology.connect(source->second, target->second));
  }
  collect_state_defaults(root, maps.state_defaults, maps.discrete_state_defaults);
  return Ok{};
}

}  // namespace kestavo
