#include "compiler/layout.hpp"

#include <string>
#include <utility>

#include "error/manifold_storage.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

// Offsets come from input sizes: a count or an end beyond 64 bits is refused,
// never wrapped.
KestavoError too_large(const Topology& topology, PortId port, const Dimension& dim) {
  Result<std::string> path = topology.get_port_path(port);
  return KestavoError::BuilderError("Layout of '" + (path.ok() ? *path : port.debug()) + "' " +
                                    dim.to_string() + " does not fit in 64-bit offsets");
}

Result<void> append(SignalMapping& mapping, const Topology& topology, PortId port, const Dimension& dim) {
  std::uint64_t count = 0;
  std::uint64_t end = 0;
  if (!dim.element_count(count) || __builtin_add_overflow(mapping.total_size, count, &end))
    return fail(too_large(topology, port, dim));
  // Ports usually come in ascending order: the hint makes that O(1).
  mapping.port_layout.insert_or_assign(mapping.port_layout.end(), port, std::make_pair(mapping.total_size, dim));
  mapping.total_size = end;
  return Ok{};
}

}  // namespace

Result<SignalMapping> signal_mapping_from_ports(const std::vector<std::pair<PortId, Dimension>>& ports,
                                                const Topology& topology) {
  SignalMapping mapping;
  for (const auto& [port, dim] : ports) KS_TRY_VOID(append(mapping, topology, port, dim));
  return mapping;
}

Result<SignalMapping> signal_mapping_from_ports_iter(const std::vector<std::pair<std::string, PortId>>& ports,
                                                     const Topology& topology) {
  SignalMapping mapping;
  for (const auto& [name, port] : ports)
    if (const PortData* data = topology.port(port)) KS_TRY_VOID(append(mapping, topology, port, data->dim));
  return mapping;
}

Result<VectorLayout> vector_layout_from_topology(const Topology& topology, SystemId root) {
  std::vector<std::pair<PortId, Dimension>> states, tangents, discrete_states, params;
  std::vector<std::pair<PortId, Manifold>> manifolds;

  // Blocks in order of addition, each block's ports in list order.
  for (BlockId id : topology.sorted_block_ids()) {
    const BlockData* block = topology.block(id);
    if (!block) return fail(KestavoError::BlockNotFound(id));
    for (PortId port : block->states) {
      const PortData* data = topology.port(port);
      if (!data) return fail(KestavoError::PortNotFound(port));
      // SO3: Vector(4) or Matrix(3, 3) stored, Vector(3) tangent.
      const Dimension tangent = KS_TRY(try_get_tangent_dim(data->kind.manifold(), data->dim));
      states.emplace_back(port, data->dim);
      tangents.emplace_back(port, tangent);
    }
    for (PortId port : block->states) manifolds.emplace_back(port, topology.port(port)->kind.manifold());
    for (PortId port : block->discrete_states)
      if (const PortData* data = topology.port(port)) discrete_states.emplace_back(port, data->dim);
    for (PortId port : block->params)
      if (const PortData* data = topology.port(port)) params.emplace_back(port, data->dim);
  }

  const SystemData* system = topology.system(root);
  if (!system) return fail(KestavoError::SystemNotFound(root));
  // The name maps are ordered byte-wise already.
  std::vector<std::pair<std::string, PortId>> inputs(system->inputs.begin(), system->inputs.end());
  std::vector<std::pair<std::string, PortId>> outputs(system->outputs.begin(), system->outputs.end());

  VectorLayout layout;
  layout.continuous_states = KS_TRY(signal_mapping_from_ports(states, topology));
  layout.continuous_tangents = KS_TRY(signal_mapping_from_ports(tangents, topology));
  layout.discrete_states = KS_TRY(signal_mapping_from_ports(discrete_states, topology));
  layout.parameters = KS_TRY(signal_mapping_from_ports(params, topology));
  layout.inputs = KS_TRY(signal_mapping_from_ports_iter(inputs, topology));
  layout.outputs = KS_TRY(signal_mapping_from_ports_iter(outputs, topology));
  layout.continuous_manifolds = ManifoldMapping::from_ports(manifolds);
  return layout;
}

}  // namespace kestavo
