/*
 * Builds a manifold mapping from a list of port and manifold pairs.
 */
#include "plan/vector_layout.hpp"

namespace kestavo {

ManifoldMapping ManifoldMapping::from_ports(const std::vector<std::pair<PortId, Manifold>>& ports) {
  ManifoldMapping mapping;
  // With insert_or_assign, a repeated port keeps the manifold of its last pair.
  for (const auto& [port, manifold] : ports) mapping.port_manifolds.insert_or_assign(port, manifold);
  return mapping;
}

}  // namespace kestavo
