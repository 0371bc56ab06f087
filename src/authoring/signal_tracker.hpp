#pragma once
// The signal index of one description kept current while it is declared,
// so a declaration that lowers an expression or checks a Jacobian query
// never walks the whole description.
//
// Every path keeps the list of all records offered for it, each with its
// place in the order in which `collect_signals` visits the description; the
// record in force is the first in that order and a path with two or more
// offers is a duplicate. The index therefore answers exactly as a fresh
// `collect_signals` of the description would, also after a record was
// replaced or a closed subsystem was merged in.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ir/port.hpp"
#include "ir/signal_index.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

class SignalTracker {
 public:
  SignalTracker();

  // The index in force; the same as a fresh `collect_signals`.
  const IrSignalIndex& index() const { return index_; }

  // A system port appended at `position` of its list.
  void add_system_port(const PortIr& port, SignalKind kind, std::uint64_t position);
  // Every port of a block stored under `key`, or all of them withdrawn.
  void add_block(const std::string& key, const BlockIr& block);
  void remove_block(const std::string& key, const BlockIr& block);
  // One port of the block stored under `key`, in the map of `kind`.
  void add_block_port(const std::string& key, const PortDecl& decl, SignalKind kind);
  void remove_block_port(const std::string& key, const PortDecl& decl, SignalKind kind);
  // The signals of a closed subsystem stored under `name`, taken over.
  void adopt(const std::string& name, SignalTracker&& child);

  // Starts again from `system`.
  void rebuild(const SystemIr& system);

 private:
  // One level of the subsystem tree as seen from this description: a closed
  // subsystem's level gets its name and parent when it is adopted, so its
  // records need not be touched.
  struct Level {
    std::string name;
    std::shared_ptr<Level> parent;

    Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    // Unlinks a chain of parents held only here one by one, so a deep
    // nesting is not released by recursion.
    ~Level();
  };

  // Where `collect_signals` meets a record.
  struct Place {
    std::shared_ptr<Level> level;
    std::uint8_t section = 0;  // 0 inputs, 1 outputs of the system, 2 blocks
    std::uint64_t position = 0;  // in the list of a system port
    std::string block;  // the block key
    std::uint8_t rank = 0;  // inputs, outputs, states, discrete states, parameters

    bool same(const Place& other) const;
  };
  struct Offer {
    Place place;
    SignalMetadata metadata;
  };
  using Offers = std::unordered_map<std::string, std::vector<Offer>, IrSignalIndex::PathHash, std::equal_to<>>;

  static bool before(const Place& a, const Place& b);
  void offer(Place place, SignalMetadata metadata);
  void withdraw(const Place& place, const std::string& path);
  void add_ports(const std::shared_ptr<Level>& level, const std::string& key, const BlockIr& block);
  void remove_ports(const std::string& key, const BlockIr& block);

  std::shared_ptr<Level> level_;
  Offers offers_;
  IrSignalIndex index_;
};

}  // namespace kestavo
