#pragma once
// The builder's scope machine and the writes into the description it fills,
// without Python. The Python object (src/python/authoring/builder.cpp) owns
// one IrBuilder and adds the thread's current-builder slot.
//
// Every transition is split in two: `prepare_*` makes all checks and every
// allocation and changes nothing; `commit` cannot fail. The binding layer
// makes the Python result between the two, so that running out of memory
// anywhere leaves the builder as it was. The plain forms (`begin_block`, ...)
// run both steps.
//
// The name check of begin_block and begin_subsystem reads a per-description
// index of the bare names of its blocks (and the description's own
// subsystem map), never a walk: every insert into `blocks` goes through this
// class, which keeps the index exact. The same holds for the signal index
// and the public effect paths of each description, which the declarations
// read instead of collecting the description again. Most models never read
// the signal index (only lowered expressions and Jacobian queries do), so
// it is built from the open descriptions on its first read, once, and kept
// exact from then on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/handles.hpp"
#include "authoring/signal.hpp"
#include "authoring/signal_tracker.hpp"
#include "authoring/lower.hpp"
#include "error/kestavo_error.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

enum class ScopeKind : std::uint8_t { System, Subsystem, Block };

// "system", "subsystem" or "block".
std::string_view name_of(ScopeKind kind);

struct ScopeFrame {
  ScopeKind kind = ScopeKind::System;
  std::string name;  // a subsystem's bare name; empty otherwise
  std::string path;  // the subsystem or block path; empty for the system frame

  // "Root" for the system frame.
  std::string_view scope_path() const;
};

// "system construction failed; its IR cannot be finalized."
extern const std::string_view kFailedBuilderMessage;

// Succeeds for a non-empty name without "." or "::".
Result<void> validate_declaration_name(std::string_view name);

class IrBuilder {
 public:
  // How many blocks of one description carry each bare name.
  using NameCounts = std::map<std::string, std::size_t, std::less<>>;

  // Public effect paths of one description, with how many blocks record each.
  using EffectPaths = std::map<std::string, std::size_t, std::less<>>;

  // A description with its name index and its public effect paths (its
  // signals are in the builder's one signal table). `stale` marks a signal
  // index that a write could not follow (memory ran out, or the description
  // was written directly); it is rebuilt from the description when next
  // read.
  struct Description {
    SystemIr ir;
    NameCounts block_names;
    EffectPaths effect_paths;
    bool stale = false;
  };

  IrBuilder() = default;

  // --- Transitions -------------------------------------------------------

  struct PreparedSystem {
    std::string name;
  };
  Result<PreparedSystem> prepare_begin_system(std::string_view name);
  void commit(PreparedSystem&& p) noexcept;

  // Pops the system frame; then fails if the builder is marked failed (the
  // frame stays popped). `closed` tells whether the frame was popped.
  Result<void> end_system(bool& closed);

  struct PreparedSubsystem {
    Description fresh;
    ScopeFrame frame;
    std::string path;
    std::string scope_name;  // for the signal table
  };
  Result<PreparedSubsystem> prepare_begin_subsystem(std::string_view name);
  // The subsystem path (moved out of `p`).
  std::string commit(PreparedSubsystem&& p) noexcept;

  struct PreparedSubsystemEnd {
    PySubsystemHandle handle;
    SystemIrMap::node_type slot;  // the parent's entry, made ahead
    // Room for exactly the subsystem's connections, which it keeps once
    // closed (its list grew by doubling); none when it has no spare room.
    std::vector<ConnectionIr> connections;
  };
  Result<PreparedSubsystemEnd> prepare_end_subsystem();
  PySubsystemHandle commit(PreparedSubsystemEnd&& p) noexcept;

  struct PreparedBlock {
    BlockIrMap::node_type block;
    NameCounts::node_type name;  // empty when the name is already counted
    ScopeFrame frame;
    std::string path;
  };
  Result<PreparedBlock> prepare_begin_block(std::string_view name, std::string_view type_id);
  // The block path (moved out of `p`).
  std::string commit(PreparedBlock&& p) noexcept;

  struct PreparedBlockEnd {
    std::string path;
  };
  Result<PreparedBlockEnd> prepare_end_block();
  PyBlockHandle commit(PreparedBlockEnd&& p) noexcept;

  // Both steps at once.
  Result<void> begin_system(std::string_view name);
  Result<std::string> begin_subsystem(std::string_view name);
  Result<PySubsystemHandle> end_subsystem();
  Result<std::string> begin_block(std::string_view name, std::string_view type_id);
  Result<PyBlockHandle> end_block();

  void mark_failed() noexcept { failed_ = true; }

  // --- Queries ------------------------------------------------------------

  // The description being filled: inside a subsystem scope, its own.
  const SystemIr& ir() const { return current_.ir; }
  const std::vector<ScopeFrame>& scope_stack() const { return scope_stack_; }
  std::size_t saved_ir_count() const { return saved_irs_.size(); }
  const SignalRecordMap& block_signals() const { return block_signals_; }
  std::uint64_t synthetic_counter() const { return synthetic_counter_; }
  bool failed() const { return failed_; }

  // The innermost frame's kind and path; BuilderError "No active scope." with
  // an empty stack.
  Result<ScopeKind> scope_kind() const;
  Result<std::string_view> scope_path() const;
  // "PyIrBuilder(name='{}', blocks={}, scope={})".
  std::string repr() const;

  // How many blocks of the current description are named `name`.
  std::size_t blocks_named(std::string_view name) const;

  // A deep copy of the description, refused for a failed builder or with
  // an open scope.
  Result<SystemIr> finalize() const;

  // --- Services of the declarations ----------------------------------------

  // The current description for writes the indexes cannot follow; the
  // signal index is rebuilt when next read. Declarations write through the
  // methods below instead.
  SystemIr& ir_mut() {
    current_.stale = true;
    return current_.ir;
  }

  // The signal index of the current description: answers as
  // `collect_signals` of it would now.
  const SignalTracker& signal_index();
  // Whether a block of the current description records `path` as a public
  // effect path.
  bool effect_path_declared(std::string_view path) const;

  // Appends a system input or output (`kind` SystemInput or SystemOutput).
  void append_system_port(PortIr port, SignalKind kind);
  void append_connection(ConnectionIr connection);
  // Inserts under the resource's path, replacing an entry there.
  void put_resource(ResourceIr resource);
  // Inserts `decl` into the map of `kind` of `block` (the open block, stored
  // under `key`) under its name, replacing an entry there.
  void put_block_port(BlockIr& block, const std::string& key, SignalKind kind, PortDecl decl);

  // The block of the innermost block frame.
  Result<BlockIr*> current_block_mut();

  // The table the port declarations of the open block insert into.
  SignalRecordMap& block_signals_mut() { return block_signals_; }

  // The next synthetic-block number (1 for the first); refused once the
  // counter has no next value.
  Result<std::uint64_t> next_synthetic_number();

  // Stores a lowered expression block: its block record under its path
  // (replacing and discarding an entry there) and the connections that feed
  // its inputs, appended in input order. Returns the path. Touches neither
  // the scopes, the block signals nor the synthetic counter: the caller
  // numbers and names the block before lowering it.
  std::string register_synthetic_block(const SyntheticExprBlock& synthetic);

  // Inserts `block` under `path` (replacing and discarding an entry there)
  // and appends `connections`. Strong: on bad_alloc nothing changed.
  void insert_block(std::string path, BlockIr block, std::vector<ConnectionIr> connections = {});

  // Test hooks for states the transitions never make.
  void set_synthetic_counter_for_test(std::uint64_t value) { synthetic_counter_ = value; }
  void drop_saved_irs_for_test() { saved_irs_.clear(); }

 private:
  // The path of the innermost system or subsystem frame.
  std::string_view parent_path() const;
  // Refuses a name used by a subsystem or block of the current description.
  Result<void> check_name_unused(std::string_view name) const;
  // Readies the current description's blocks map to take one more block
  // without allocating and without moving the blocks it holds (the signal
  // index and the open block's key point into them): a first block goes
  // into room made for it (most subsystems hold one), a second turns the
  // map into its node form, the first block's records pointed again.
  void make_room_for_block();
  // The replacing insert of a prepared block node, keeping the index exact;
  // the key as stored.
  const std::string& put_block(BlockIrMap::node_type&& block, NameCounts::node_type&& name_node) noexcept;
  // The index node for `name`, or an empty one when it is counted already.
  NameCounts::node_type stage_name(std::string_view name) const;
  // Runs an index update once the index is kept; one that runs out of
  // memory leaves the index stale instead of half-changed.
  template <class F>
  void follow(F&& update) noexcept;
  // The first read of the signal index: every open description offered
  // under its own scope, outermost first.
  void index_open_descriptions();

  Description current_;
  std::vector<ScopeFrame> scope_stack_;
  std::vector<Description> saved_irs_;
  SignalTracker signals_;
  bool indexed_ = false;  // whether `signals_` follows the writes yet
  SignalRecordMap block_signals_;
  const std::string* open_block_key_ = nullptr;  // the key of the last begun block, in its map
  std::uint64_t synthetic_counter_ = 0;
  bool failed_ = false;
};

}  // namespace kestavo
