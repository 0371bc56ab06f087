// Source resolution: follows recorded connections backwards through system
// ports, which only pass values on, to the port that produces the value.

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "topology/topology.hpp"

namespace kestavo {

Result<PortId> Topology::resolve_source(PortId port) const { return resolve_source_impl(port, nullptr); }

Result<PortId> Topology::resolve_source(PortId port, PortLinks& resolved) const {
  return resolve_source_impl(port, &resolved);
}

Result<PortId> Topology::resolve_source_impl(PortId port, PortLinks* resolved) const {
  // System ports passed through, in walk order: the cycle check, and on
  // success the ports whose resolved source is now known.
  std::vector<PortId> passed;
  std::unordered_set<PortId> seen;
  PortId current = port;
  PortId result;
  for (;;) {
    const PortData* data = ports_.get(current);
    if (!data) return fail(KestavoError::PortNotFound(current));
    if (data->kind.is_block_port()) {
      result = current;
      break;
    }
    if (resolved) {
      if (const PortId* known = resolved->get(current)) {
        result = *known;
        break;
      }
    }
    const PortId* source = connections_.get(current);
    if (!source) {
      if (data->kind.is(PortKind::Tag::SystemOutput)) {
        std::string path = KS_TRY(get_port_path(current));
        return fail(KestavoError::UnconnectedSystemOutput(current, std::move(path)));
      }
      const SystemId owner = data->owner.system_id();
      const SystemData* system = systems_.get(owner);
      if (!system) return fail(KestavoError::SystemNotFound(owner));
      if (!system->parent) {
        result = current;  // an input of the root: provided by the model's caller
        break;
      }
      std::string path = KS_TRY(get_port_path(current));
      return fail(KestavoError::UnconnectedSystemInput(current, std::move(path)));
    }
    // Connections among system ports alone may form a cycle; the walk would
    // never end. Reaching a port again names it and the port it feeds.
    if (!seen.insert(current).second) {
      const PortId fed = passed.back();
      std::string src_path = KS_TRY(get_port_path(current));
      std::string tgt_path = KS_TRY(get_port_path(fed));
      return fail(KestavoError::ConnectionError(std::move(src_path), current, std::move(tgt_path), fed,
                                                "Connections among system ports form a cycle without a "
                                                "driving port."));
    }
    passed.push_back(current);
    current = *source;
  }
  if (resolved)
    for (PortId p : passed) resolved->insert(p, result);
  return result;
}

}  // namespace kestavo
