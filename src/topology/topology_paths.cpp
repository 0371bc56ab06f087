#include "topology/topology_paths.hpp"

#include <cstring>

#include "model/path.hpp"

namespace kestavo {
namespace {

// The entry of `slot`, grown to hold it.
template <class T>
T& entry_at(std::vector<T>& entries, std::uint32_t slot) {
  if (slot >= entries.size()) entries.resize(slot + 1);
  return entries[slot];
}

}  // namespace

TopologyPaths::TopologyPaths(const Topology& topology) : topology_(topology) {
  // Slots run to about the count of entries: room for all from the start.
  systems_.reserve(topology.systems().size() + 1);
  blocks_.reserve(topology.blocks().size() + 1);
}

TopologyPaths::Made TopologyPaths::append(const Made& parent, std::string_view sep, std::string_view name) {
  // By offsets: the parent's bytes live in the buffer that grows here.
  const Made made{texts_.size(), parent.size + sep.size() + name.size(), true};
  texts_.resize(made.at + made.size);
  char* out = texts_.data() + made.at;
  if (parent.size != 0) std::memcpy(out, texts_.data() + parent.at, parent.size);
  if (!sep.empty()) std::memcpy(out + parent.size, sep.data(), sep.size());
  if (!name.empty()) std::memcpy(out + parent.size + sep.size(), name.data(), name.size());
  return made;
}

const TopologyPaths::Made& TopologyPaths::system(SystemId id) {
  // Up to the nearest system whose path is made, then down again, each path
  // made from its parent's: no walk to the root per system, and no
  // recursion per level. A parent that is not in the topology ends the
  // path, as it ends Topology::get_system_path.
  const auto made = [this](SystemId s) { return s.idx < systems_.size() && systems_[s.idx].made; };
  const auto parent_of = [this](const SystemData* data) -> const SystemId* {
    return data != nullptr && data->parent && topology_.system(*data->parent) != nullptr ? &*data->parent : nullptr;
  };
  pending_.clear();
  for (const SystemId* at = &id; at != nullptr && !made(*at); at = parent_of(topology_.system(*at)))
    pending_.push_back(*at);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    const SystemData* data = topology_.system(*it);
    Made path{texts_.size(), 0, true};
    if (const SystemId* parent = parent_of(data)) {
      const Made parent_path = systems_[parent->idx];
      path = append(parent_path, ".", data->name);
    } else if (data != nullptr) {
      path = append(Made{}, {}, data->name);
    }
    entry_at(systems_, it->idx) = path;
  }
  return systems_[id.idx];
}

Result<std::string_view> TopologyPaths::block(BlockId id) {
  const BlockData* data = topology_.block(id);
  if (data == nullptr) return fail(topology_.get_block_path(id).error());
  if (id.idx >= blocks_.size() || !blocks_[id.idx].made) {
    const Made path = append(system(data->parent), ".", data->name);
    entry_at(blocks_, id.idx) = path;
  }
  return text(blocks_[id.idx]);
}

Result<std::string> TopologyPaths::port(PortId id) {
  const PortData* data = topology_.port(id);
  if (data == nullptr) return topology_.get_port_path(id);  // its failure
  if (data->owner.is_system()) return make_port_path(text(system(data->owner.system_id())), data->name);
  return make_port_path(KS_TRY(block(data->owner.block_id())), data->name);
}

}  // namespace kestavo
