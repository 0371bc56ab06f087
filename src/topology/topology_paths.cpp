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

const std::string& TopologyPaths::system(SystemId id) {
  if (!made_at(systems_, system_made_, id.idx)) systems_[id.idx] = topology_.get_system_path(id);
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
