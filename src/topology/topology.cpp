/*
 * Builds and queries the topology: systems, blocks and ports go into three slot maps, and paths
 * and name listings are read back from their parent and owner links. Every add looks its owner up,
 * checks for a duplicate name, then reserves room before inserting, so a refused add or a throwing
 * allocation leaves the maps as they were. Subsystem, block and system-port names are checked
 * through one open-addressed hash table shared by all systems, made lazily by find_name and then
 * kept current by reserve_name and record_name on each add, checked or not. Block-port names are
 * checked instead by scanning the block's own lists.
 */
#include "topology/topology.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "model/path.hpp"

namespace kestavo {

// The root is the first entry of systems_ and the only one with no parent, which is what
// get_system_path and resolve_source stop at.
Topology::Topology() {
  SystemData root;
  root.name = "Root";
  root_ = systems_.insert(std::move(root));
}

// Only the three slot maps are sized here; the name table and the connection table grow on their
// own.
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
  return add_subsystem(parent, name, true);
}

Result<SystemId> Topology::add_new_subsystem(SystemId parent, std::string_view name) {
  return add_subsystem(parent, name, false);
}

Result<SystemId> Topology::add_subsystem(SystemId parent, std::string_view name, bool checked) {
  systems_.reserve_one();  // first: it may move the parent
  if (!systems_.get(parent)) return fail(KestavoError::SystemNotFound(parent));
  if (const std::uint32_t found = checked ? find_name(parent, Space::Subsystem, name) : 0) {
    // The table stores only a slot-map index, so the key is rebuilt with the map's kVersion to
    // name the clash in the error.
    const SystemId existing{found, SystemMap::kVersion};
    return fail(KestavoError::SystemAlreadyExists(get_system_path(existing), existing));
  }
  SystemData data;
  data.name = std::string(name);
  data.parent = parent;
  // Each step that may throw (reserve_name here, reserve_one above) runs before the insert, so a
  // failed allocation leaves no half-added subsystem.
  reserve_name();
  // The key is read before the insert because it is the index record_name files the name under.
  const SystemId id = systems_.next_key();
  systems_.insert(std::move(data));
  record_name(parent, Space::Subsystem, name, id.idx);
  return id;
}

Result<BlockId> Topology::add_block(SystemId system, std::string_view name) { return add_block(system, name, true); }

Result<BlockId> Topology::add_new_block(SystemId system, std::string_view name) {
  return add_block(system, name, false);
}

// Unlike add_subsystem, blocks_.reserve_one can come after the lookup, since growing blocks_
// cannot move the parent, which lives in systems_.
Result<BlockId> Topology::add_block(SystemId system, std::string_view name, bool checked) {
  if (!systems_.get(system)) return fail(KestavoError::SystemNotFound(system));
  if (checked && find_name(system, Space::Block, name))
    return fail(KestavoError::BlockAlreadyExists(std::string(name), get_system_path(system), system));
  BlockData data;
  data.name = std::string(name);
  data.parent = system;
  reserve_name();
  blocks_.reserve_one();
  const BlockId id = blocks_.next_key();
  blocks_.insert(std::move(data));
  record_name(system, Space::Block, name, id.idx);
  return id;
}

Result<void> Topology::mark_output_cycle(BlockId block) {
  BlockData* data = blocks_.get(block);
  if (!data) return fail(KestavoError::BlockNotFound(block));
  data->output_cycle = true;
  return Ok{};
}

// The five counts go in the order of the BlockData lists: inputs, outputs, states, discrete
// states, parameters.
Result<void> Topology::reserve_block_ports(BlockId block, const std::array<std::size_t, 5>& counts) {
  BlockData* data = blocks_.get(block);
  if (!data) return fail(KestavoError::BlockNotFound(block));
  data->inputs.reserve(counts[0]);
  data->outputs.reserve(counts[1]);
  data->states.reserve(counts[2]);
  data->discrete_states.reserve(counts[3]);
  data->params.reserve(counts[4]);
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
    // Each id in these lists was inserted into ports_ by add_block_port and nothing is removed, so
    // the lookup is not checked for null. The first port with the name wins, in list order.
    for (const PortId id : *list)
      if (ports_.get(id)->name == name) return id;
  }
  return std::nullopt;
}

Result<PortId> Topology::add_block_port(BlockId block, std::string_view name, PortKind kind, Dimension dim,
                                        DType dtype, bool checked) {
  // This check comes first so that the switch below always sets `list` to one of the block's five
  // lists.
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
  // `owner` stays valid past ports_.reserve_one, since only ports_ grows, not blocks_.
  PortData data{.name = std::string(name), .dim = dim, .owner = PortOwner::block(block), .kind = kind, .dtype = dtype};
  ports_.reserve_one();
  // Both reservations precede the insert, so the push_back after it cannot throw and the port is
  // never in ports_ without its list entry.
  reserve_one_more(*list);
  const PortId id = ports_.next_key();
  ports_.insert(std::move(data));
  list->push_back(id);
  return id;
}

Result<PortId> Topology::add_input_to_system(SystemId system, std::string_view name, Dimension dim,
                                             DType dtype) {
  return add_system_port(system, name, dim, dtype, true, true);
}

Result<PortId> Topology::add_output_to_system(SystemId system, std::string_view name, Dimension dim,
                                              DType dtype) {
  return add_system_port(system, name, dim, dtype, false, true);
}

Result<PortId> Topology::add_new_system_port(SystemId system, std::string_view name, Dimension dim, DType dtype,
                                             bool input) {
  return add_system_port(system, name, dim, dtype, input, false);
}

Result<PortId> Topology::add_system_port(SystemId system, std::string_view name, Dimension dim, DType dtype,
                                         bool input, bool checked) {
  if (!systems_.get(system)) return fail(KestavoError::SystemNotFound(system));
  const Space space = input ? Space::Input : Space::Output;
  // Inputs and outputs are separate spaces, so a system may have an input and an output of the
  // same name. The error carries a null PortId because no port exists yet.
  if (checked && find_name(system, space, name))
    return fail(KestavoError::InvalidPortExpose(
        PortId::null(), std::string(name), get_system_path(system), system,
        input ? "An input port with the same name already exists in the system."
              : "An output port with the same name already exists in the system."));
  PortData data{.name = std::string(name),
                .dim = dim,
                .owner = PortOwner::system(system),
                .kind = input ? PortKind::system_input() : PortKind::system_output(),
                .dtype = dtype};
  reserve_name();
  ports_.reserve_one();
  const PortId id = ports_.next_key();
  ports_.insert(std::move(data));
  record_name(system, space, name, id.idx);
  return id;
}

// Each byte is XORed in and the value multiplied, from a seed mixed with the owner's index (not
// its version). The low 30 bits of the final mix are kept, and the space goes in the top two:
// Space::Output (3) sets bits 31 and 30, so equal names in different spaces never share a hash.
std::uint32_t Topology::name_hash(SystemId owner, Space space, std::string_view name) {
  std::uint64_t h = 0xCBF29CE484222325ull ^ (owner.idx * 0x9E3779B97F4A7C15ull);
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  // The finaliser of MurmurHash3, so that the low bits, the table's
  // places, take every byte.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return (static_cast<std::uint32_t>(h) & 0x3FFFFFFFu) | (static_cast<std::uint32_t>(space) << 30);
}

// An index alone does not say which map it belongs to; the space does, and the entry's own parent
// or owner and name confirm a hash match that may be a collision.
bool Topology::names_entry(std::uint32_t idx, SystemId owner, Space space, std::string_view name) const {
  switch (space) {
    case Space::Subsystem: {
      const SystemData& s = *systems_.get(SystemId{idx, SystemMap::kVersion});
      return s.parent == owner && s.name == name;
    }
    case Space::Block: {
      const BlockData& b = *blocks_.get(BlockId{idx, BlockMap::kVersion});
      return b.parent == owner && b.name == name;
    }
    case Space::Input:
    case Space::Output: {
      const PortData& p = *ports_.get(PortId{idx, PortMap::kVersion});
      return p.owner == PortOwner::system(owner) && p.name == name;
    }
  }
  return false;
}

// This is linear probing from the hash's slot; grow_names keeps at most three quarters of the
// slots filled, so the probe reaches an empty slot and ends. The method is not const because it
// may first make the table.
std::uint32_t Topology::find_name(SystemId owner, Space space, std::string_view name) {
  make_names();
  const std::uint32_t hash = name_hash(owner, space, name);
  // The table size is 64 doubled zero or more times, a power of two, so masking gives the slot.
  const std::size_t mask = names_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const NameSlot& slot = names_[i];
    if (slot.idx == 0) return 0;
    if (slot.hash == hash && names_entry(slot.idx, owner, space, name)) return slot.idx;
  }
}

// Before the table is made, adds record nothing; make_names later reads every entry from the maps
// instead.
void Topology::reserve_name() {
  if (names_made_) grow_names(name_count_ + 1);
}

void Topology::record_name(SystemId owner, Space space, std::string_view name, std::uint32_t idx) {
  if (names_made_) insert_name(name_hash(owner, space, name), idx);
}

void Topology::make_names() {
  if (names_made_) return;
  // Every name but the root's; one more, for the add that asks.
  std::size_t count = systems_.size() + blocks_.size();
  // Only system ports have names in the table; block ports are checked by find_block_port.
  for (auto [id, port] : ports_) count += port.owner.is_system() ? 1 : 0;
  grow_names(count);
  // The root has no parent, so it is counted above but not inserted.
  for (auto [id, system] : systems_)
    if (system.parent) insert_name(name_hash(*system.parent, Space::Subsystem, system.name), id.idx);
  for (auto [id, block] : blocks_) insert_name(name_hash(block.parent, Space::Block, block.name), id.idx);
  for (auto [id, port] : ports_) {
    if (!port.owner.is_system()) continue;
    const Space space = port.kind.is(PortKind::Tag::SystemInput) ? Space::Input : Space::Output;
    insert_name(name_hash(port.owner.system_id(), space, port.name), id.idx);
  }
  // From here on, the table stays current only because every add calls reserve_name and
  // record_name.
  names_made_ = true;
}

void Topology::grow_names(std::size_t count) {
  // At most three quarters full, so that probes stay short.
  if (count * 4 <= names_.size() * 3) return;
  std::size_t size = names_.empty() ? 64 : names_.size();
  while (count * 4 > size * 3) size *= 2;
  // The old slots are rehashed into a new vector that is swapped in only when full, so a throwing
  // allocation leaves names_ untouched.
  std::vector<NameSlot> grown(size);
  const std::size_t mask = size - 1;
  for (const NameSlot& slot : names_) {
    if (slot.idx == 0) continue;
    std::size_t i = slot.hash & mask;
    while (grown[i].idx != 0) i = (i + 1) & mask;
    grown[i] = slot;
  }
  names_.swap(grown);
}

// There is no duplicate check; the caller has searched first, or knows the name is new, and has
// made room through grow_names.
void Topology::insert_name(std::uint32_t hash, std::uint32_t idx) {
  const std::size_t mask = names_.size() - 1;
  std::size_t i = hash & mask;
  while (names_[i].idx != 0) i = (i + 1) & mask;
  names_[i] = NameSlot{hash, idx};
  ++name_count_;
}

// Each listing scans the whole map of its kind, which is why the header advises it for one-off
// listings and not for lookups.
template <class Id>
NameMap<Id> Topology::names_of(SystemId system, Space space) const {
  NameMap<Id> names;
  if (!systems_.get(system)) return names;
  if constexpr (std::is_same_v<Id, SystemId>) {
    for (auto [id, data] : systems_)
      if (data.parent == system) names.emplace(data.name, id);
  } else if constexpr (std::is_same_v<Id, BlockId>) {
    for (auto [id, data] : blocks_)
      if (data.parent == system) names.emplace(data.name, id);
  } else {
    const PortKind kind = space == Space::Input ? PortKind::system_input() : PortKind::system_output();
    for (auto [id, data] : ports_)
      if (data.owner == PortOwner::system(system) && data.kind == kind) names.emplace(data.name, id);
  }
  return names;
}

NameMap<SystemId> Topology::subsystems(SystemId system) const { return names_of<SystemId>(system, Space::Subsystem); }
NameMap<BlockId> Topology::system_blocks(SystemId system) const { return names_of<BlockId>(system, Space::Block); }
NameMap<PortId> Topology::system_inputs(SystemId system) const { return names_of<PortId>(system, Space::Input); }
NameMap<PortId> Topology::system_outputs(SystemId system) const { return names_of<PortId>(system, Space::Output); }

std::string Topology::get_system_path(SystemId system) const {
  std::vector<const std::string*> names;
  std::size_t length = 0;
  // Names are collected from the system up to the root; an unknown key stops the loop at once,
  // giving an empty path.
  for (const SystemData* s = systems_.get(system); s; s = s->parent ? systems_.get(*s->parent) : nullptr) {
    names.push_back(&s->name);
    // One byte per name covers each '.' separator, one more than needed. For example, inner under
    // sub under Root gives "Root.sub.inner".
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
  // A system port hangs directly off its system's path, while a block port's path goes through its
  // block, and a missing block's error is passed on.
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
