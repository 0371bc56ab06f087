#include "plan/vector_layout.hpp"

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

Result<SignalMapping> SignalMapping::from_ports(const std::vector<std::pair<PortId, Dimension>>& ports,
                                                const Topology& topology) {
  SignalMapping mapping;
  for (const auto& [port, dim] : ports) KS_TRY_VOID(append(mapping, topology, port, dim));
  return mapping;
}

Result<SignalMapping> SignalMapping::from_ports_iter(const std::vector<std::pair<std::string, PortId>>& ports,
                                                     const Topology& topology) {
  SignalMapping mapping;
  for (const auto& [name, port] : ports)
    if (const PortData* data = topology.port(port)) KS_TRY_VOID(append(mapping, topology, port, data->dim));
  return mapping;
}

ManifoldMapping ManifoldMapping::from_ports(const std::vector<std::pair<PortId, Manifold>>& ports) {
  ManifoldMapping mapping;
  for (const auto& [port, manifold] : ports)
    mapping.port_manifolds.insert_or_assign(mapping.port_manifolds.end(), port, manifold);
  return mapping;
}

}  // namespace kestavo
