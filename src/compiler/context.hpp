#pragma once
// The compile context: a description flattened once, read by the passes
// instead of walking the hierarchy again.
//
// Arrays come in the topology's order of additions (compiler/materialize.hpp),
// so a context index is the slot of the same system, block or port in the
// topology the compile builds. Every path text is held once, in one arena,
// and named by its id there. The context views into the description, which
// must outlive it and stay unchanged.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ir/block_interface.hpp"
#include "ir/system_ir.hpp"

namespace kestavo {

using PathId = std::uint32_t;
// No path, port, block or system.
inline constexpr std::uint32_t kNoIndex = UINT32_MAX;

// Each distinct path text once, with a hash table from text to id. A port
// path "block::key" is found or added from its two parts without building
// the joined text elsewhere.
class PathArena {
 public:
  PathId intern(std::string_view path);
  PathId intern_port(std::string_view block, std::string_view key);
  // kNoIndex when the text was never interned.
  PathId find(std::string_view path) const;
  PathId find_port(std::string_view block, std::string_view key) const;
  // A text's hash with its first slot prefetched: hashing a few texts
  // before looking any of them up lets their misses overlap. The calls
  // taking a hash take the one probe() gave for the same text.
  std::uint32_t probe(std::string_view path) const;
  std::uint32_t probe_port(std::string_view block, std::string_view key) const;
  PathId intern_port(std::string_view block, std::string_view key, std::uint32_t hash);
  PathId find(std::string_view path, std::uint32_t hash) const;
  std::string_view view(PathId id) const { return std::string_view(text_).substr(start_[id], start_[id + 1] - start_[id]); }
  std::size_t size() const { return start_.size() - 1; }
  // Room for this many paths of this many bytes in all, without growing.
  void reserve(std::size_t paths, std::size_t bytes);
  // The table alone sized for this many paths: for a count only guessed,
  // which should not also fix the texts' room.
  void reserve_slots(std::size_t paths);

 private:
  struct Parts;
  PathId lookup(const Parts& parts, std::uint32_t hash) const;
  PathId add(const Parts& parts, std::uint32_t hash);
  std::uint32_t prefetch_slot(std::uint32_t hash) const;
  void grow();
  void rehash(std::size_t slots);  // a power of two

  // A slot keeps the text's hash beside its id, so that a probe reads the
  // text only when the hashes agree, and growing needs no text at all.
  struct Slot {
    PathId id = kNoIndex;  // kNoIndex when empty
    std::uint32_t hash = 0;
  };

  std::string text_;
  std::vector<std::size_t> start_{0};
  std::vector<Slot> slots_;  // open addressing
};

enum class PortSection : std::uint8_t { SystemInput, SystemOutput, Input, Output, State, DiscreteState, Param };

struct CtxSystem {
  const SystemIr* ir = nullptr;
  std::string_view key;                // the key under its parent; empty for the root
  std::uint32_t parent = kNoIndex;
  std::uint32_t subtree_end = 0;       // one past the last system below it
  std::uint32_t first_block = 0, block_count = 0;
  std::uint32_t first_input = 0, input_count = 0;    // ports
  std::uint32_t first_output = 0, output_count = 0;  // ports
};

struct CtxBlock {
  const BlockIr* ir = nullptr;
  std::string_view key;  // the full block path, into the description
  std::uint32_t system = 0;
  std::uint32_t first_port = 0, port_count = 0;
  bool output_cycle = false;  // its output expressions read one another in a cycle
};

struct CtxPort {
  PathId stored = kNoIndex;      // the record's own path
  PathId structural = kNoIndex;  // a system port's path; a block port's block key "::" map key
  std::uint32_t owner = 0;       // system index for system ports, block index otherwise
  PortSection section = PortSection::SystemInput;
  const PortFields* fields = nullptr;
  const PortIr* system_port = nullptr;  // system ports
  const PortDecl* decl = nullptr;       // block ports
  const std::string* key = nullptr;     // block ports: the key in the block's map
};

struct CtxConnection {
  const ConnectionIr* ir = nullptr;
  PathId src = kNoIndex, dst = kNoIndex;  // kNoIndex when the text is no path of the description
};

struct CompileContext {
  PathArena paths;
  std::vector<CtxSystem> systems;  // root, then depth first, children in key order
  std::vector<CtxBlock> blocks;    // per system in key order, systems in that order
  std::vector<CtxPort> ports;
  std::vector<CtxConnection> connections;  // SystemIr::all_connections order
  BlockInterfaces interfaces;  // a row by block; a pass may move them out
  // Blocks by key, byte order; of a key met more than once, the one met last.
  std::vector<std::uint32_t> blocks_by_key;
  // By path id, the first port offering the path: by structural path in
  // port order; by stored path in the order validation indexes (all system
  // inputs, all system outputs, then `blocks_by_key`); by stored path in the
  // order of `collect_signals`.
  std::vector<std::uint32_t> structural_port;
  std::vector<std::uint32_t> declared_port;
  std::vector<std::uint32_t> collected_port;
  // Stored paths offered more than once in either order, by text.
  std::vector<PathId> declared_duplicates;
  std::vector<PathId> collected_duplicates;
  bool has_jacobian_queries = false;
  // Some system of the hierarchy holds a resource.
  bool has_resources = false;
  // What the context holds itself, beside the description: copies of the
  // blocks `add_leaf_inputs` gave inputs, and the connections feeding them.
  std::deque<BlockIr> own_blocks;
  std::deque<ConnectionIr> own_connections;

  std::string_view path(PathId id) const { return paths.view(id); }
  // The entry of `by_path` for `id`, or kNoIndex for no path.
  static std::uint32_t at(const std::vector<std::uint32_t>& by_path, PathId id) {
    return id == kNoIndex ? kNoIndex : by_path[id];
  }
};

// One iterative walk; never recurses per nesting level.
CompileContext build_compile_context(const SystemIr& root);

// Frees all but the systems, the blocks and `blocks_by_key` (and what the
// blocks view), for passes that read the blocks alone: the paths, ports,
// connections, interfaces and tables by path are the bulk of a context.
void release_all_but_blocks(CompileContext& ctx);

// An input port for the block numbered `holder`, and the connection that
// feeds it, for the connection list of the block's system.
struct LeafInput {
  std::uint32_t holder = 0;
  PortDeclMap::node_type port;
  ConnectionIr feed;
};

// Makes `ctx` the context of its description with the inputs added (each
// holder a block index of `ctx`; an input replaces one of its key) and
// their connections appended to their systems' lists, in the order given:
// the arrays, indices and winners are those a context built for that
// description holds. The description itself is left as it is; the changed
// blocks and the connections are held by the context.
void add_leaf_inputs(CompileContext& ctx, std::vector<LeafInput> inputs);

}  // namespace kestavo
