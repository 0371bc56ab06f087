#include "compiler/layout.hpp"

#include <string>
#include <utility>

#include "error/manifold_storage.hpp"
#include "topology/topology.hpp"

namespace kestavo {

Result<VectorLayout> VectorLayout::from_topology(const Topology& topology, SystemId root) {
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
  layout.continuous_states = KS_TRY(SignalMapping::from_ports(states, topology));
  layout.continuous_tangents = KS_TRY(SignalMapping::from_ports(tangents, topology));
  layout.discrete_states = KS_TRY(SignalMapping::from_ports(discrete_states, topology));
  layout.parameters = KS_TRY(SignalMapping::from_ports(params, topology));
  layout.inputs = KS_TRY(SignalMapping::from_ports_iter(inputs, topology));
  layout.outputs = KS_TRY(SignalMapping::from_ports_iter(outputs, topology));
  layout.continuous_manifolds = ManifoldMapping::from_ports(manifolds);
  return layout;
}

}  // namespace kestavo
