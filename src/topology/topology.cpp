#include "topology/topology.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "model/path.hpp"

namespace kestavo {

Topology::Topology() {
  SystemData root;
  root.name = "Root";
  root_ = systems_.insert(std::move(root));
}

void Topology::reserve(std::size_t systems, std::size_t blocks, std::size_t ports) {
  systems_.reserve(systems);
  blocks_.reserve(blocks);
  ports_.reserve(ports);
}

// Every add follows one pattern, so that a refusal or a failed allocation
// leaves the topology as it was: look the owner up, check the name, build the
// new entry and make room for it; then record the name, the last step that
// can throw, before the insertions, which no longer can.

Result<SystemId> Topology::add_subsystem(SystemId parent, std::string_view name) {
  systems_.reserve_one();  // first: it may move the parent
  SystemData* owner = systems_.get(parent);
  if (!owner) return fail(KestavoError::SystemNotFound(parent));
  if (auto it = owner->subsystems.find(name); it != owner->subsystems.end())
    return fail(KestavoError::SystemAlreadyExists(get_system_path(it->second), it->second));
  SystemData data;
  data.name = std::string(name);
  data.parent = parent;
  const SystemId id = systems_.next_key();
  owner->subsystems.emplace(std::string(name), id);
  systems_.insert(std::move(data));
  return id;
}

Result<BlockId> Topology::add_block(SystemId system, std::string_view name) {
  SystemData* owner = systems_.get(system);
  if (!owner) return fail(KestavoError::SystemNotFound(system));
  // Blocks mostly come in name order: the end is then the place, found
  // without a search of a system of many blocks.
  NameMap<BlockId>& names = owner->blocks;
  const bool last = names.empty() || std::prev(names.end())->first < name;
  const auto place = last ? names.end() : names.lower_bound(name);
  if (place != names.end() && place->first == name)
    return fail(KestavoError::BlockAlreadyExists(std::string(name), get_system_path(system), system));
  BlockData data;
  data.name = std::string(name);
  data.parent = system;
  blocks_.reserve_one();
  const BlockId id = blocks_.next_key();
  names.emplace_hint(place, std::string(name), id);
  blocks_.insert(std::move(data));
  return id;
}

Result<void> Topology::mark_output_cycle(BlockId block) {
  BlockData* data = blocks_.get(block);
  if (!data) return fail(KestavoError::BlockNotFound(block));
  data->output_cycle = true;
  return Ok{};
}

Result<PortId> Topology::add_port_to_block(BlockId block, std::string_view name, PortKind kind, Dimension dim,
                                           DType dtype) {
  return add_block_port(block, name, kind, dim, dtype, true);
}

Result<PortId> Topology::add_new_port_to_block(BlockId block, std::string_view name, PortKind kind, Dimension dim,
                                               DType dtype) {
  return add_block_port(block, name, kind, dim, dtype, false);
}

std::optional<PortId> Topology::find_block_port(BlockId block, std::string_view name) const {
  const BlockData* data = blocks_.get(block);
  if (!data) return std::nullopt;
  // A block holds few ports: its lists are read rather than a map kept per
  // block, which would cost every block an allocation per port.
  for (const std::vector<PortId>* list :
       {&data->inputs, &data->outputs, &data->states, &data->discrete_states, &data->params}) {
    for (const PortId id : *list)
      if (ports_.get(id)->name == name) return id;
  }
  return std::nullopt;
}

Result<PortId> Topology::add_block_port(BlockId block, std::string_view name, PortKind kind, Dimension dim,
                                        DType dtype, bool checked) {
  if (!kind.is_block_port())
    return fail(KestavoError::Internal("A block port cannot be of a system-port kind"));
  BlockData* owner = blocks_.get(block);
  if (!owner) return fail(KestavoError::BlockNotFound(block));
  if (checked && find_block_port(block, name)) {
    std::string path = KS_TRY(get_block_path(block));
    return fail(KestavoError::PortAlreadyExists(std::string(name), std::move(path), block));
  }
  std::vector<PortId>* list = nullptr;
  switch (kind.tag()) {
    case PortKind::Tag::Input: list = &owner->inputs; break;
    case PortKind::Tag::Output: list = &owner->outputs; break;
    case PortKind::Tag::State: list = &owner->states; break;
    case PortKind::Tag::DiscreteState: list = &owner->discrete_states; break;
    case PortKind::Tag::Param: list = &owner->params; break;
    case PortKind::Tag::SystemInput:
    case PortKind::Tag::SystemOutput: break;
  }
  PortData data{.name = std::string(name), .dim = dim, .dtype = dtype, .owner = PortOwner::block(block), .kind = kind};
  ports_.reserve_one();
  reserve_one_more(*list);
  const PortId id = ports_.next_key();
  ports_.insert(std::move(data));
  list->push_back(id);
  return id;
}

Result<PortId> Topology::add_input_to_system(SystemId system, std::string_view name, Dimension dim,
                                             DType dtype) {
  return add_system_port(system, name, dim, dtype, true);
}

Result<PortId> Topology::add_output_to_system(SystemId system, std::string_view name, Dimension dim,
                                              DType dtype) {
  return add_system_port(system, name, dim, dtype, false);
}

Result<PortId> Topology::add_system_port(SystemId system, std::string_view name, Dimension dim, DType dtype,
                                         bool input) {
  SystemData* owner = systems_.get(system);
  if (!owner) return fail(KestavoError::SystemNotFound(system));
  NameMap<PortId>& names = input ? owner->inputs : owner->outputs;
  if (names.contains(name))
    return fail(KestavoError::InvalidPortExpose(
        PortId::null(), std::string(name), get_system_path(system), system,
        input ? "An input port with the same name already exists in the system."
              : "An output port with the same name already exists in the system."));
  PortData data{.name = std::string(name),
                .dim = dim,
                .dtype = dtype,
                .owner = PortOwner::system(system),
                .kind = input ? PortKind::system_input() : PortKind::system_output()};
  ports_.reserve_one();
  const PortId id = ports_.next_key();
  names.emplace(std::string(name), id);
  ports_.insert(std::move(data));
  return id;
}

std::string Topology::get_system_path(SystemId system) const {
  std::vector<const std::string*> names;
  std::size_t length = 0;
  for (const SystemData* s = systems_.get(system); s; s = s->parent ? systems_.get(*s->parent) : nullptr) {
    names.push_back(&s->name);
    length += s->name.size() + 1;
  }
  std::string path;
  path.reserve(length);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) path += '.';
    path += **it;
  }
  return path;
}

Result<std::string> Topology::get_block_path(BlockId block) const {
  const BlockData* data = blocks_.get(block);
  if (!data) return fail(KestavoError::Internal("Block not found"));
  return make_block_path(get_system_path(data->parent), data->name);
}

Result<std::string> Topology::get_port_path(PortId port) const {
  const PortData* data = ports_.get(port);
  if (!data) return fail(KestavoError::Internal("Port not found"));
  if (data->owner.is_system()) return make_port_path(get_system_path(data->owner.system_id()), data->name);
  const std::string block_path = KS_TRY(get_block_path(data->owner.block_id()));
  return make_port_path(block_path, data->name);
}

std::vector<BlockId> Topology::sorted_block_ids() const {
  std::vector<BlockId> ids;
  ids.reserve(blocks_.size());
  for (auto [id, data] : blocks_) ids.push_back(id);
  // Slot order is already ascending; the sort states the contract.
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace kestavo
