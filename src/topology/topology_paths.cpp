#include "topology/topology_paths.hpp"

#include "model/path.hpp"

namespace kestavo {
namespace {

// The entry of `slot`, grown to hold it; whether it was made before.
template <class T>
bool made_at(std::vector<T>& entries, std::vector<bool>& made, std::uint32_t slot) {
  if (slot >= entries.size()) {
    entries.resize(slot + 1);
    made.resize(slot + 1, false);
  }
  const bool was = made[slot];
  made[slot] = true;
  return was;
}

}  // namespace

TopologyPaths::TopologyPaths(const Topology& topology) : topology_(topology) {
  // Slots run to about the count of entries: room for all from the start.
  systems_.reserve(topology.systems().size() + 1);
  system_made_.reserve(topology.systems().size() + 1);
  blocks_.reserve(topology.blocks().size() + 1);
  block_made_.reserve(topology.blocks().size() + 1);
}

const std::string& TopologyPaths::system(SystemId id) {
  // Up to the nearest system whose path is made, then down again, each path
  // made from its parent's: no walk to the root per system, and no
  // recursion per level. A parent that is not in the topology ends the
  // path, as it ends Topology::get_system_path.
  const auto made = [this](SystemId s) { return s.idx < system_made_.size() && system_made_[s.idx]; };
  const auto parent_of = [this](const SystemData* data) -> const SystemId* {
    return data != nullptr && data->parent && topology_.system(*data->parent) != nullptr ? &*data->parent : nullptr;
  };
  pending_.clear();
  for (const SystemId* at = &id; at != nullptr && !made(*at); at = parent_of(topology_.system(*at)))
    pending_.push_back(*at);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    const SystemData* data = topology_.system(*it);
    std::string path;
    if (const SystemId* parent = parent_of(data)) {
      path = make_block_path(systems_[parent->idx], data->name);
    } else if (data != nullptr) {
      path = data->name;
    }
    made_at(systems_, system_made_, it->idx);
    systems_[it->idx] = std::move(path);
  }
  return systems_[id.idx];
}

Result<const std::string*> TopologyPaths::block(BlockId id) {
  const BlockData* data = topology_.block(id);
  if (data == nullptr) return fail(topology_.get_block_path(id).error());
  if (!made_at(blocks_, block_made_, id.idx)) blocks_[id.idx] = make_block_path(system(data->parent), data->name);
  return &blocks_[id.idx];
}

Result<std::string> TopologyPaths::port(PortId id) {
  const PortData* data = topology_.port(id);
  if (data == nullptr) return topology_.get_port_path(id);  // its failure
  if (data->owner.is_system()) return make_port_path(system(data->owner.system_id()), data->name);
  const std::string* owner = KS_TRY(block(data->owner.block_id()));
  return make_port_path(*owner, data->name);
}

}  // namespace kestavo
