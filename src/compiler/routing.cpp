#include "compiler/routing.hpp"

#include <optional>
#include <string>
#include <utility>

#include "topology/topology.hpp"

namespace kestavo {

Result<Routing> build_routing(const Topology& topology) {
  Routing routing;
  PortLinks& routes = routing.routes;
  const PortLinks& connections = topology.connections();

  // `routes` doubles as the resolution cache: the route of a system port
  // with a source is its resolved source, so a walk may stop there. This
  // keeps long pass-through chains of system ports linear.
  // A block input gets its route at its own visit or never, so the first
  // one without a source is noted here, and refused only once every other
  // port has been routed: a second walk over all ports is not needed.
  std::optional<PortId> unrouted_input;
  for (auto [port, data] : topology.ports()) {
    using Tag = PortKind::Tag;
    switch (data.kind.tag()) {
      case Tag::Input:
        if (const PortId* source = connections.get(port))
          routes.insert(port, KS_TRY(topology.resolve_source(*source, routes)));
        else if (!unrouted_input)
          unrouted_input = port;
        break;
      case Tag::SystemInput:
        if (const PortId* source = connections.get(port)) {
          routes.insert(port, KS_TRY(topology.resolve_source(*source, routes)));
          break;
        }
        if (data.owner.is_system()) {
          const SystemData* system = topology.system(data.owner.system_id());
          if (!system) return fail(KestavoError::SystemNotFound(data.owner.system_id()));
          if (!system->parent) break;  // the root's own inputs are fed from outside
        }
        return fail(KestavoError::UnconnectedSystemInput(port, KS_TRY(topology.get_port_path(port))));
      case Tag::SystemOutput:
        if (const PortId* source = connections.get(port)) {
          routes.insert(port, KS_TRY(topology.resolve_source(*source, routes)));
        } else {
          std::string path = KS_TRY(topology.get_port_path(port));
          return fail(KestavoError::UnconnectedSystemOutput(port, std::move(path)));
        }
        break;
      case Tag::Output:
      case Tag::State:
      case Tag::DiscreteState:
      case Tag::Param:
        break;
    }
  }

  if (unrouted_input) {
    std::string path = KS_TRY(topology.get_port_path(*unrouted_input));
    return fail(KestavoError::UnconnectedBlockInput(*unrouted_input, std::move(path)));
  }
  return routing;
}

}  // namespace kestavo
