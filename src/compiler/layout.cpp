/*
 * Builds the flat vector layout of a topology. Each signal group (continuous states, their
 * tangents, discrete states, parameters, and the root system's inputs and outputs) becomes a
 * mapping from port to a start offset and dimension. Offsets are handed out one after another in
 * the order the ports are given. `append` advances a running total, and `mapping_of` then orders
 * the stretches by port.
 */
#include "compiler/layout.hpp"

#include <string>
#include <utility>
#include <vector>

#include "error/manifold_storage.hpp"
#include "topology/topology.hpp"

namespace kestavo {
namespace {

// Offsets come from input sizes: a count or an end beyond 64 bits is refused,
// never wrapped.
KestavoError too_large(const Topology& topology, PortId port, const Dimension& dim) {
  // If the path lookup fails, the port's debug text names it instead, so the size error is still
  // reported.
  Result<std::string> path = topology.get_port_path(port);
  return KestavoError::BuilderError("Layout of '" + (path.ok() ? *path : port.debug()) + "' " +
                                    dim.to_string() + " does not fit in 64-bit offsets");
}

using Stretch = std::pair<PortId, std::pair<std::uint64_t, Dimension>>;

// A port's stretch starts at the running total, which then moves past the port's element count.
// For example, with a total of 5 and a dimension of 3 elements, the stretch is (5, dim) and the
// total becomes 8. On refusal, neither `stretches` nor `total_size` changes.
Result<void> append(std::vector<Stretch>& stretches, std::uint64_t& total_size, const Topology& topology,
                    PortId port, const Dimension& dim) {
  std::uint64_t count = 0;
  std::uint64_t end = 0;
  if (!dim.element_count(count) || __builtin_add_overflow(total_size, count, &end))
    return fail(too_large(topology, port, dim));
  stretches.emplace_back(port, std::make_pair(total_size, dim));
  total_size = end;
  return Ok{};
}

// Ordered by port once; a port given again keeps its later stretch.
SignalMapping mapping_of(std::vector<Stretch> stretches, std::uint64_t total_size) {
  SignalMapping mapping;
  mapping.port_layout = SortedMap<PortId, std::pair<std::uint64_t, Dimension>>(std::move(stretches));
  mapping.total_size = total_size;
  return mapping;
}

}  // namespace

Result<SignalMapping> signal_mapping_from_ports(const std::vector<std::pair<PortId, Dimension>>& ports,
                                                const Topology& topology) {
  std::vector<Stretch> stretches;
  stretches.reserve(ports.size());
  std::uint64_t total_size = 0;
  for (const auto& [port, dim] : ports) KS_TRY_VOID(append(stretches, total_size, topology, port, dim));
  // `total_size` counts every stretch appended, even one that a later stretch of the same port
  // replaces.
  return mapping_of(std::move(stretches), total_size);
}

Result<SignalMapping> signal_mapping_from_ports_iter(const std::vector<std::pair<std::string, PortId>>& ports,
                                                     const Topology& topology) {
  std::vector<Stretch> stretches;
  stretches.reserve(ports.size());
  std::uint64_t total_size = 0;
  for (const auto& [name, port] : ports) {
    // A port id with no data in the topology is skipped silently and takes no offset.
    if (const PortData* data = topology.port(port)) KS_TRY_VOID(append(stretches, total_size, topology, port, data->dim));
  }
  return mapping_of(std::move(stretches), total_size);
}

SystemPortNames system_port_names(const Topology& topology, SystemId system) {
  SystemPortNames names;
  // An unknown system yields empty name maps, not an error; the caller checks the system itself
  // first.
  if (!topology.system(system)) return names;
  const PortOwner owner = PortOwner::system(system);
  // Scans every port of the topology and keeps only the system-input and system-output ports owned
  // by this system.
  for (auto [id, data] : topology.ports()) {
    if (data.owner != owner) continue;
    if (data.kind == PortKind::system_input())
      names.inputs.emplace(data.name, id);
    else if (data.kind == PortKind::system_output())
      names.outputs.emplace(data.name, id);
  }
  return names;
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
    // The loop above has already returned on any missing state port, so each lookup here finds
    // one.
    for (PortId port : block->states) manifolds.emplace_back(port, topology.port(port)->kind.manifold());
    // Unlike state ports, missing discrete-state and parameter ports are skipped rather than
    // refused.
    for (PortId port : block->discrete_states)
      if (const PortData* data = topology.port(port)) discrete_states.emplace_back(port, data->dim);
    for (PortId port : block->params)
      if (const PortData* data = topology.port(port)) params.emplace_back(port, data->dim);
  }

  const SystemData* system = topology.system(root);
  if (!system) return fail(KestavoError::SystemNotFound(root));
  // The name maps are ordered byte-wise already.
  const SystemPortNames names = system_port_names(topology, root);
  std::vector<std::pair<std::string, PortId>> inputs(names.inputs.begin(), names.inputs.end());
  std::vector<std::pair<std::string, PortId>> outputs(names.outputs.begin(), names.outputs.end());

  VectorLayout layout;
  layout.continuous_states = KS_TRY(signal_mapping_from_ports(states, topology));
  // Tangent offsets are counted separately from stored ones. For example, an SO3 state stored as
  // Vector(4) takes 4 slots among the states but 3 among the tangents.
  layout.continuous_tangents = KS_TRY(signal_mapping_from_ports(tangents, topology));
  layout.discrete_states = KS_TRY(signal_mapping_from_ports(discrete_states, topology));
  layout.parameters = KS_TRY(signal_mapping_from_ports(params, topology));
  layout.inputs = KS_TRY(signal_mapping_from_ports_iter(inputs, topology));
  layout.outputs = KS_TRY(signal_mapping_from_ports_iter(outputs, topology));
  layout.continuous_manifolds = ManifoldMapping::from_ports(manifolds);
  return layout;
}

}  // namespace kestavo
