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
  // System ports passed through, in walk order: on success the ports whose
  // resolved source is now known.
  std::vector<PortId> passed;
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
    passed.push_back(current);
    // Connections among system ports alone may form a cycle, and the walk
    // would never end. A walk longer than the topology has ports has met a
    // port twice; only then is it searched for the first repeat.
    if (passed.size() > ports_.size()) return fail(cycle_error(passed));
    current = *source;
  }
  if (resolved)
    for (PortId p : passed) resolved->insert(p, result);
  return result;
}

KestavoError Topology::cycle_error(const std::vector<PortId>& walk) const {
  // The first port reached again, and the port it feeds (the one before it).
  std::unordered_set<PortId> seen;
  std::size_t i = 0;
  while (i < walk.size() && seen.insert(walk[i]).second) ++i;
  if (i == 0 || i == walk.size()) return KestavoError::Internal("A cycle of system ports without a repeated port");
  const PortId again = walk[i], fed = walk[i - 1];
  Result<std::string> src_path = get_port_path(again);
  if (!src_path.ok()) return std::move(src_path).error();
  Result<std::string> tgt_path = get_port_path(fed);
  if (!tgt_path.ok()) return std::move(tgt_path).error();
  return KestavoError::ConnectionError(std::move(*src_path), again, std::move(*tgt_path), fed,
                                       "Connections among system ports form a cycle without a driving port.");
}

}  // namespace kestavo
