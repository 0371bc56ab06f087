#pragma once
// The signal index of the builder's open descriptions, kept current while
// they are declared, so a declaration that lowers an expression or checks a
// Jacobian query never walks a description.
//
// One table serves the whole builder. Every record gets a sequence number
// when it is offered; opening a subsystem pushes a scope mark (the next
// number), so the records of the description being filled are exactly those
// numbered from the innermost mark on: whatever was declared since that
// subsystem opened belongs to it, and closing it only pops the mark, however
// deep the nesting and however many signals exist.
//
// Every path keeps the list of all records offered for it, each with its
// place in the order in which `collect_signals` visits the description; the
// record in force is the first visible one in that order and a path with
// two or more visible offers is a duplicate. The index therefore answers
// exactly as a fresh `collect_signals` of the current description would.
//
// Records point at the ports they stand for and copy nothing: block ports
// live in sorted maps and system ports in vectors, so the records of a map
// or a list are pointed again when its entries move.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ir/port.hpp"
#include "ir/signal_index.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

class SignalTracker final : public SignalLookup {
 public:
  SignalTracker();

  std::optional<SignalMetadata> find(std::string_view path) const override;
  bool is_duplicate(std::string_view path) const override;
  // The index a fresh `collect_signals` of the current description gives.
  IrSignalIndex snapshot() const;

  // Room for one more open scope, so that `open_scope` cannot fail.
  void reserve_scope();
  // A subsystem named `name` opens below the current scope; room reserved.
  void open_scope(std::string name) noexcept;
  // The innermost subsystem closes; its records join the scope around it.
  void close_scope() noexcept;

  // A system port appended at `position` of its list.
  void add_system_port(const PortIr& port, SignalKind kind, std::uint64_t position);
  // The list of `kind` of the current description moved to new storage.
  void move_system_ports(const std::vector<PortIr>& ports, SignalKind kind);
  // Every port of a block stored under `key`, or all of them withdrawn.
  void add_block(const std::string& key, const BlockIr& block);
  void remove_block(const std::string& key, const BlockIr& block);
  // The key of `block` moved from address `was` to `key` (its map turned
  // into nodes); its ports stayed where they were.
  void move_block(std::uintptr_t was, const std::string& key, const BlockIr& block);
  // One port of the block stored under `key`, in the map of `kind`.
  void add_block_port(const std::string& key, const PortDecl& decl, SignalKind kind);
  void remove_block_port(const std::string& key, const PortDecl& decl, SignalKind kind);
  // The entries of one map of a block moved as `added` went in: `was`
  // holds the old places of the others, in key order.
  void move_block_ports(std::span<const PortDecl* const> was, const PortDeclMap& ports, const PortDecl& added);

  // The current description's records withdrawn and offered again from
  // `system`.
  void rebuild(const SystemIr& system);
  // The records of `system`, none of which are held yet, offered under the
  // current scope.
  void add_system(const SystemIr& system);
  // Back to a new table: no records, the root scope only.
  void clear() noexcept;

 private:
  // One subsystem (or the root) as a scope; named when it opens.
  struct Level {
    std::string name;
    std::uint32_t parent = 0;
    std::uint32_t depth = 0;
  };
  // Where `collect_signals` meets a record: a system port by its position
  // in its list, a block port by its block's key (the string in the blocks
  // map, compared by its text), in one word.
  struct Place {
    std::uint32_t level = 0;
    std::uint8_t section = 0;  // 0 inputs, 1 outputs of the system, 2 blocks
    std::uint8_t rank = 0;  // inputs, outputs, states, discrete states, parameters
    SignalKind kind = SignalKind::Input;  // the port's, read by no comparison
    std::uintptr_t at = 0;  // the position, or the address of the block key

    static Place of_system_port(std::uint32_t level, SignalKind kind, std::uint64_t position);
    static Place of_block_port(std::uint32_t level, SignalKind kind, const std::string& block);
    std::uint64_t position() const { return at; }
    const std::string& block() const { return *reinterpret_cast<const std::string*>(at); }
  };
  struct Record {
    Place place;
    const void* port = nullptr;  // the PortDecl of a block, or the PortIr of a system
  };
  // The sequence numbers of a path's records: one inline, more rarely.
  struct Offers {
    std::size_t first = 0;
    std::unique_ptr<std::vector<std::size_t>> more;

    bool single() const { return more == nullptr || more->empty(); }
  };
  struct Scope {
    std::size_t mark = 0;
    std::uint32_t level = 0;
  };
  // A path held as a view of the path of its first offer's port (so no
  // text is copied), with its hash: an entry is erased or rehashed without
  // reading its text. Every change of the first offer, or of where its port
  // lives, points the view again. Sixteen bytes: a path longer than 2^32 - 1
  // bytes is never held (its offer runs out of memory).
  struct Key {
    mutable const char* data = nullptr;
    mutable std::uint32_t size = 0;
    std::uint32_t hash = 0;

    std::string_view text() const { return {data, size}; }
    void view(std::string_view path) const {
      data = path.data();
      size = static_cast<std::uint32_t>(path.size());
    }
  };
  static constexpr std::size_t kMaxPath = UINT32_MAX;
  static std::uint32_t hash_of(std::string_view path) {
    return static_cast<std::uint32_t>(IrSignalIndex::PathHash{}(path));
  }
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept { return k.hash; }
  };
  struct KeyEq {
    bool operator()(const Key& a, const Key& b) const noexcept { return a.hash == b.hash && a.text() == b.text(); }
  };
  using Table = std::unordered_map<Key, Offers, KeyHash, KeyEq>;
  // A path not longer than kMaxPath, as a key.
  static Key key_of(std::string_view path) {
    Key key{.hash = hash_of(path)};
    key.view(path);
    return key;
  }
  // The entry of `path`, or end().
  Table::iterator locate(std::string_view path);
  Table::const_iterator locate(std::string_view path) const;

  // The records by sequence number, in fixed blocks: growing never copies
  // them nor holds twice the room they need.
  class Records {
   public:
    std::size_t size() const { return size_; }
    Record& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    const Record& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    // Strong: on failure nothing changed.
    void push_back(const Record& record);
    void pop_back() noexcept { --size_; }
    // Keeps the first `n` (at most size()).
    void truncate(std::size_t n) noexcept;

   private:
    static constexpr std::size_t kBlock = 256;
    std::vector<std::unique_ptr<Record[]>> blocks_;
    std::size_t size_ = 0;
  };

  bool visible(std::size_t seq) const { return seq >= scopes_.back().mark; }
  bool same(const Place& a, const Place& b) const;
  bool before(const Place& a, const Place& b) const;
  // The first visible record of `offers` in collect order, and how many are
  // visible.
  const Record* first_visible(const Offers& offers, std::size_t& count) const;
  SignalMetadata metadata(const Record& record) const;
  // The path of the port of record `seq`.
  std::string_view path_of(std::size_t seq) const;
  void offer(std::string_view path, Record record);
  void withdraw(const Place& place, std::string_view path);
  // The records of `path` that `moved` picks, pointed at `port` (which
  // holds that path).
  template <class Moved>
  void repoint(std::string_view path, const void* port, Moved&& moved);
  void add_ports(std::uint32_t level, const std::string& key, const BlockIr& block);

  std::vector<Level> levels_;
  std::vector<Scope> scopes_;  // innermost last; never empty
  Records records_;  // by sequence number
  Table table_;
};

}  // namespace kestavo
