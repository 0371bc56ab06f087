#pragma once
// The compiler's flat port graph of one model: every system, block and port,
// each named by a slot-map key, and for each driven port the port driving it.
// Additions and queries only: nothing is removed, so keys stay valid for the
// topology's life and ascending key order is the order of addition.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "model/port_links.hpp"
#include "model/types.hpp"
#include "support/slot_map.hpp"
#include "support/sorted_map.hpp"
#include "topology/port_kind.hpp"

namespace kestavo {

template <class Id>
using NameMap = SortedMap<std::string, Id>;

// What a system holds is found through its entries' own parent and owner:
// the topology keeps one name table for all systems, not maps per system.
struct SystemData {
  std::string name;  // "Root", or the key under which the parent holds it
  std::optional<SystemId> parent;  // none for the root only
};

struct BlockData {
  std::string name;
  SystemId parent;
  // One list per block-port kind, each in order of addition.
  std::vector<PortId> inputs;
  std::vector<PortId> outputs;
  std::vector<PortId> states;
  std::vector<PortId> discrete_states;
  std::vector<PortId> params;
  // Its output expressions read one another in a cycle: the block reads
  // its own direct-feedthrough outputs.
  bool output_cycle = false;
};

// Small fields last, packed behind the owner: the table holds every port.
struct PortData {
  std::string name;
  Dimension dim;
  PortOwner owner = PortOwner::system(SystemId::null());
  PortKind kind = PortKind::input();
  DType dtype = DType::Float;
};

using SystemMap = SlotMap<SystemId, SystemData>;
using BlockMap = SlotMap<BlockId, BlockData>;
using PortMap = SlotMap<PortId, PortData>;

class Topology {
 public:
  // A topology holding only the root system, "Root".
  Topology();

  SystemId root() const { return root_; }

  const SystemMap& systems() const { return systems_; }
  const BlockMap& blocks() const { return blocks_; }
  const PortMap& ports() const { return ports_; }
  const PortLinks& connections() const { return connections_; }

  const SystemData* system(SystemId id) const { return systems_.get(id); }
  const BlockData* block(BlockId id) const { return blocks_.get(id); }
  const PortData* port(PortId id) const { return ports_.get(id); }

  // Room for this many systems (the root included), blocks and ports in
  // all, when a caller knows them ahead: one allocation each.
  void reserve(std::size_t systems, std::size_t blocks, std::size_t ports);
  // Room for links into the ports of index up to `ports`, for a caller
  // about to connect many: the table is allocated once, not regrown.
  void reserve_connections(std::size_t ports) { connections_.reserve_slots(ports + 1); }

  // Each add checks first; a refused add changes nothing and uses no key.
  Result<SystemId> add_subsystem(SystemId parent, std::string_view name);
  Result<BlockId> add_block(SystemId system, std::string_view name);
  // The same for a caller that knows the system holds no subsystem, or no
  // block, of the name: nothing is searched; add_new_system_port below is
  // their like. The table of names is made at the first add that searches it.
  Result<SystemId> add_new_subsystem(SystemId parent, std::string_view name);
  Result<BlockId> add_new_block(SystemId system, std::string_view name);
  // Records that the block's output expressions read one another in a cycle.
  Result<void> mark_output_cycle(BlockId block);
  // Room in the block's lists for this many ports of each block-port kind
  // in all (inputs, outputs, states, discrete states, parameters), when the
  // caller knows them ahead: each list allocated once, at its size.
  Result<void> reserve_block_ports(BlockId block, const std::array<std::size_t, 5>& counts);
  // `kind` must be one of the five block-port kinds.
  Result<PortId> add_port_to_block(BlockId block, std::string_view name, PortKind kind, Dimension dim,
                                   DType dtype);
  // The same for a caller that knows no port of the block has the name:
  // the block's ports are not searched.
  Result<PortId> add_new_port_to_block(BlockId block, std::string_view name, PortKind kind, Dimension dim,
                                       DType dtype);
  // The block's port of that name, of any of the five kinds.
  std::optional<PortId> find_block_port(BlockId block, std::string_view name) const;
  Result<PortId> add_input_to_system(SystemId system, std::string_view name, Dimension dim, DType dtype);
  Result<PortId> add_output_to_system(SystemId system, std::string_view name, Dimension dim, DType dtype);
  // An input (`input`) or an output, as the two above, unsearched.
  Result<PortId> add_new_system_port(SystemId system, std::string_view name, Dimension dim, DType dtype, bool input);

  // What the system holds by name, each in byte order of name; empty for
  // a key that names no system. Made on demand, by a walk of every entry:
  // for a caller that lists them once, not for lookups.
  NameMap<SystemId> subsystems(SystemId system) const;
  NameMap<BlockId> system_blocks(SystemId system) const;
  NameMap<PortId> system_inputs(SystemId system) const;   // kind SystemInput
  NameMap<PortId> system_outputs(SystemId system) const;  // kind SystemOutput

  // "Root", "Root.sub.inner"; "" for a key that names no system.
  std::string get_system_path(SystemId system) const;
  // "Root.sub.plant". A key from elsewhere is an internal error.
  Result<std::string> get_block_path(BlockId block) const;
  // "Root::u", "Root.sub.plant::y". A key from elsewhere is an internal error.
  Result<std::string> get_port_path(PortId port) const;

  // Every block, ascending by key: the order of addition.
  std::vector<BlockId> sorted_block_ids() const;

  // Records that `source` drives `target`, after the kind, scope, single
  // driver, element type and shape checks (topology/connect.cpp).
  Result<void> connect(PortId source, PortId target);

  // The port that really produces the value of `port`, looking through
  // system ports: a block port, or an input of the root
  // (topology/resolve_source.cpp).
  Result<PortId> resolve_source(PortId port) const;
  // The same, sharing work between walks: `resolved` maps each system port
  // with a recorded source to its resolved source. Walks stop at a port
  // found there and record every system port they pass on success.
  Result<PortId> resolve_source(PortId port, PortLinks& resolved) const;

 private:
  Result<SystemId> add_subsystem(SystemId parent, std::string_view name, bool checked);
  Result<BlockId> add_block(SystemId system, std::string_view name, bool checked);
  Result<PortId> add_system_port(SystemId system, std::string_view name, Dimension dim, DType dtype,
                                 bool input, bool checked);
  Result<PortId> add_block_port(BlockId block, std::string_view name, PortKind kind, Dimension dim, DType dtype,
                                bool checked);
  Result<PortId> resolve_source_impl(PortId port, PortLinks* resolved) const;
  KestavoError cycle_error(const std::vector<PortId>& walk) const;

  // The four kinds of name a system holds.
  enum class Space : std::uint32_t { Subsystem, Block, Input, Output };
  // One open-addressed table of every system's names, made at the first
  // add that searches it and kept from then on: a slot holds the name's
  // hash, its kind in the top two bits, and the slot-map index of its entry
  // (0 for an empty slot), whose own name and owner it compares.
  struct NameSlot {
    std::uint32_t hash = 0;
    std::uint32_t idx = 0;
  };
  static std::uint32_t name_hash(SystemId owner, Space space, std::string_view name);
  bool names_entry(std::uint32_t idx, SystemId owner, Space space, std::string_view name) const;
  // The index of the entry of that name, or 0; makes the table first.
  std::uint32_t find_name(SystemId owner, Space space, std::string_view name);
  // Room to record one more name, where a table is kept; may throw, and
  // then changes nothing.
  void reserve_name();
  // Records a name, where a table is kept, after reserve_name: cannot throw.
  void record_name(SystemId owner, Space space, std::string_view name, std::uint32_t idx);
  void make_names();
  void grow_names(std::size_t count);
  void insert_name(std::uint32_t hash, std::uint32_t idx);
  template <class Id>
  NameMap<Id> names_of(SystemId system, Space space) const;

  std::vector<NameSlot> names_;
  std::size_t name_count_ = 0;
  bool names_made_ = false;
  SystemMap systems_;
  BlockMap blocks_;
  PortMap ports_;
  PortLinks connections_;
  SystemId root_;
};

}  // namespace kestavo
