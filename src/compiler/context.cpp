#include "compiler/context.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "support/prefetch.hpp"

namespace kestavo {

namespace {

// A hash of a text given in pieces, eight bytes at a time: the same for any
// split of the same bytes.
class Hasher {
 public:
  void feed(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n != 0 && fill_ != 0) take(static_cast<unsigned char>(*p++)), --n;
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    while (n != 0) take(static_cast<unsigned char>(*p++)), --n;
  }

  std::uint32_t finish() {
    std::uint64_t h = state_ ^ (partial_ * 0x9E3779B97F4A7C15ull) ^ ((length_ + fill_) << 56);
    // The finaliser of MurmurHash3, so that the low bits take every byte.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
  }

 private:
  void take(unsigned char byte) {
    partial_ |= static_cast<std::uint64_t>(byte) << (8 * fill_);
    if (++fill_ == 8) {
      mix(partial_);
      partial_ = 0;
      fill_ = 0;
    }
  }
  void mix(std::uint64_t word) {
    length_ += 8;
    state_ = (state_ ^ (word * 0x87C37B91114253D5ull));
    state_ = ((state_ << 31) | (state_ >> 33)) * 0x4CF5AD432745937Full;
  }

  std::uint64_t state_ = 0x243F6A8885A308D3ull;
  std::uint64_t partial_ = 0;
  std::uint64_t length_ = 0;
  unsigned fill_ = 0;
};

}  // namespace

// A path as one text or as block "::" key, hashed and compared piece by
// piece.
struct PathArena::Parts {
  std::string_view head;
  std::string_view tail;  // with `joined`, after "::"
  bool joined = false;

  std::size_t size() const { return joined ? head.size() + 2 + tail.size() : head.size(); }

  std::uint32_t hash() const {
    Hasher h;
    h.feed(head);
    if (joined) {
      h.feed("::");
      h.feed(tail);
    }
    return h.finish();
  }

  bool equals(std::string_view text) const {
    if (text.size() != size()) return false;
    if (!joined) return text == head;
    return text.substr(0, head.size()) == head && text.substr(head.size(), 2) == "::" &&
           text.substr(head.size() + 2) == tail;
  }
};

PathId PathArena::lookup(const Parts& parts, std::uint32_t hash) const {
  if (slots_.empty()) return kNoIndex;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot slot = slots_[i];
    if (slot.id == kNoIndex) return kNoIndex;
    if (slot.hash == hash && parts.equals(view(slot.id))) return slot.id;
  }
}

void PathArena::grow() { rehash(slots_.empty() ? 64 : slots_.size() * 2); }

void PathArena::rehash(std::size_t count) {
  std::vector<Slot> slots(count);
  const std::size_t mask = count - 1;
  for (const Slot slot : slots_) {
    if (slot.id == kNoIndex) continue;
    std::size_t i = slot.hash & mask;
    while (slots[i].id != kNoIndex) i = (i + 1) & mask;
    slots[i] = slot;
  }
  slots_ = std::move(slots);
}

void PathArena::reserve(std::size_t paths, std::size_t bytes) {
  start_.reserve(paths + 1);
  text_.reserve(bytes);
  reserve_slots(paths);
}

void PathArena::reserve_slots(std::size_t paths) {
  std::size_t count = 64;
  while (count < paths * 2) count *= 2;
  if (count > slots_.size()) rehash(count);
}

PathId PathArena::add(const Parts& parts, std::uint32_t hash) {
  // At most half full, so probes stay short.
  if ((size() + 1) * 2 > slots_.size()) grow();
  const auto id = static_cast<PathId>(size());
  text_.append(parts.head);
  if (parts.joined) {
    text_.append("::");
    text_.append(parts.tail);
  }
  start_.push_back(text_.size());
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].id != kNoIndex) i = (i + 1) & mask;
  slots_[i] = Slot{id, hash};
  return id;
}

PathId PathArena::intern(std::string_view path) {
  const Parts parts{path, {}, false};
  const std::uint32_t hash = parts.hash();
  const PathId found = lookup(parts, hash);
  return found != kNoIndex ? found : add(parts, hash);
}

PathId PathArena::intern_port(std::string_view block, std::string_view key) {
  return intern_port(block, key, Parts{block, key, true}.hash());
}

PathId PathArena::intern_port(std::string_view block, std::string_view key, std::uint32_t hash) {
  const Parts parts{block, key, true};
  const PathId found = lookup(parts, hash);
  return found != kNoIndex ? found : add(parts, hash);
}

PathId PathArena::find(std::string_view path) const { return find(path, Parts{path, {}, false}.hash()); }

PathId PathArena::find(std::string_view path, std::uint32_t hash) const { return lookup(Parts{path, {}, false}, hash); }

PathId PathArena::find_port(std::string_view block, std::string_view key) const {
  const Parts parts{block, key, true};
  return lookup(parts, parts.hash());
}

std::uint32_t PathArena::probe(std::string_view path) const { return prefetch_slot(Parts{path, {}, false}.hash()); }

std::uint32_t PathArena::probe_port(std::string_view block, std::string_view key) const {
  return prefetch_slot(Parts{block, key, true}.hash());
}

std::uint32_t PathArena::prefetch_slot(std::uint32_t hash) const {
  if (!slots_.empty()) prefetch(&slots_[hash & (slots_.size() - 1)]);
  return hash;
}

namespace {

// Whether `path` is `block` "::" `key`.
bool is_port_path(std::string_view path, std::string_view block, std::string_view key) {
  return path.size() == block.size() + 2 + key.size() && path.starts_with(block) &&
         path.substr(block.size(), 2) == "::" && path.ends_with(key);
}

// The ports of block `index` in the order of its maps: inputs, outputs,
// states, discrete states, parameters, appended to `out`. Their slots in
// the arena are probed a batch of ports ahead of their lookups, so that the
// misses overlap.
void add_block_ports(PathArena& paths, std::vector<CtxPort>& out, const BlockIr& block, std::string_view block_key,
                     std::uint32_t index) {
  struct Pending {
    const std::string* key;
    const PortDecl* decl;
    PortSection section;
    std::uint32_t hash;
  };
  std::array<Pending, kPrefetchPortSlotsAhead> pending;
  std::size_t count = 0;
  const auto flush = [&] {
    for (const Pending& p : std::span(pending).first(count)) {
      // A record's own path is nearly always its structural one: then one
      // probe of the arena serves both.
      PathId stored = kNoIndex;
      PathId structural = kNoIndex;
      if (is_port_path(p.decl->port.path, block_key, *p.key)) {
        stored = structural = paths.intern_port(block_key, *p.key, p.hash);
      } else {
        stored = paths.intern(p.decl->port.path);
        structural = paths.intern_port(block_key, *p.key, p.hash);
      }
      out.push_back(CtxPort{.stored = stored,
                            .structural = structural,
                            .owner = index,
                            .section = p.section,
                            .fields = &p.decl->port,
                            .decl = p.decl,
                            .key = p.key});
    }
    count = 0;
  };
  const auto add = [&](const PortDeclMap& decls, PortSection section) {
    for (const auto& [key, decl] : decls) {
      if (count == pending.size()) flush();
      pending[count++] = Pending{&key, &decl, section, paths.probe_port(block_key, key)};
    }
  };
  add(block.inputs, PortSection::Input);
  add(block.outputs, PortSection::Output);
  add(block.states, PortSection::State);
  add(block.discrete_states, PortSection::DiscreteState);
  add(block.params, PortSection::Param);
  flush();
}

class Builder {
 public:
  explicit Builder(CompileContext& ctx) : ctx_(ctx) {}

  // Whether the blocks came in strictly ascending key order, told by the
  // walk while their keys are at hand.
  bool keys_ascending() const { return keys_ascending_; }

  void walk(const SystemIr& root) {
    reserve(root);
    struct Frame {
      std::uint32_t system;
      SystemIrMap::const_iterator next;
    };
    std::vector<Frame> stack;
    stack.push_back({enter(root, {}, kNoIndex), root.subsystems.begin()});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const SystemIr& system = *ctx_.systems[top.system].ir;
      if (top.next == system.subsystems.end()) {
        close(top.system);
        stack.pop_back();
        continue;
      }
      const auto& [key, child] = *top.next++;
      const std::uint32_t parent = top.system;
      stack.push_back({enter(child, key, parent), child.subsystems.begin()});  // `top` is stale from here
    }
  }

 private:
  // The systems, blocks and connections counted ahead, from the systems
  // alone, so that their arrays are allocated once. The ports, and so the
  // paths, are guessed from them (a block's ports are not counted: that
  // would read every block twice), so that neither the ports' array nor
  // the arena's table grows often during the walk.
  void reserve(const SystemIr& root) {
    std::size_t systems = 0;
    std::size_t system_ports = 0;
    std::size_t blocks = 0;
    std::size_t connections = 0;
    std::vector<const SystemIr*> stack{&root};
    while (!stack.empty()) {
      const SystemIr& system = *stack.back();
      stack.pop_back();
      ++systems;
      system_ports += system.system_inputs.size() + system.system_outputs.size();
      blocks += system.blocks.size();
      connections += system.connections.size();
      for (const auto& entry : system.subsystems) stack.push_back(&entry.second);
    }
    ctx_.systems.reserve(systems);
    first_connection_.reserve(systems);
    ctx_.blocks.reserve(blocks);
    ctx_.interfaces.reserve(blocks);
    ctx_.connections.reserve(connections);
    constexpr std::size_t kPortsPerBlock = 4;
    const std::size_t ports = system_ports + kPortsPerBlock * blocks;
    ctx_.paths.reserve_slots(ports);
    // A guess too high costs address space alone: the pages past what the
    // walk fills are never touched.
    ctx_.ports.reserve(ports);
  }

  std::uint32_t enter(const SystemIr& system, std::string_view key, std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(ctx_.systems.size());
    CtxSystem& s = ctx_.systems.emplace_back();
    s.ir = &system;
    s.key = key;
    s.parent = parent;
    s.first_input = port_count();
    ctx_.has_resources = ctx_.has_resources || !system.resources.empty();
    // The system's connections in the systems' order; their ends are
    // looked up when it closes.
    first_connection_.push_back(static_cast<std::uint32_t>(ctx_.connections.size()));
    for (const ConnectionIr& c : system.connections) ctx_.connections.push_back(CtxConnection{.ir = &c});
    add_system_ports(system.system_inputs, index, PortSection::SystemInput);
    ctx_.systems[index].input_count = port_count() - ctx_.systems[index].first_input;
    ctx_.systems[index].first_block = static_cast<std::uint32_t>(ctx_.blocks.size());
    for (const auto& [block_key, block] : system.blocks) add_block(block_key, block, index);
    ctx_.systems[index].block_count = static_cast<std::uint32_t>(ctx_.blocks.size()) - ctx_.systems[index].first_block;
    return index;
  }

  void close(std::uint32_t index) {
    CtxSystem& s = ctx_.systems[index];
    s.subtree_end = static_cast<std::uint32_t>(ctx_.systems.size());
    s.first_output = port_count();
    const std::vector<PortIr>& outputs = s.ir->system_outputs;
    // Its connections join its own ports, its blocks' and its subsystems',
    // all added by the time they are looked up. An end found stays found;
    // one not found yet is looked up again once the walk ends.
    add_system_ports(outputs, index, PortSection::SystemOutput);
    ctx_.systems[index].output_count = port_count() - ctx_.systems[index].first_output;
    // Both ends' slots are probed a few connections ahead of their lookups.
    const std::uint32_t first = first_connection_[index];
    const std::size_t count = s.ir->connections.size();
    std::array<std::pair<std::uint32_t, std::uint32_t>, kPrefetchConnectionsAhead> ahead;
    const auto probe = [&](std::size_t i) {
      const ConnectionIr& c = *ctx_.connections[first + i].ir;
      ahead[i % ahead.size()] = {ctx_.paths.probe(c.src), ctx_.paths.probe(c.dst)};
    };
    for (std::size_t i = 0; i < count && i < ahead.size(); ++i) probe(i);
    for (std::size_t i = 0; i < count; ++i) {
      CtxConnection& c = ctx_.connections[first + i];
      const auto [src, dst] = ahead[i % ahead.size()];
      c.src = ctx_.paths.find(c.ir->src, src);
      c.dst = ctx_.paths.find(c.ir->dst, dst);
      if (i + ahead.size() < count) probe(i + ahead.size());
    }
  }

  std::uint32_t port_count() const { return static_cast<std::uint32_t>(ctx_.ports.size()); }

  void add_system_ports(const std::vector<PortIr>& ports, std::uint32_t system, PortSection section) {
    for (const PortIr& port : ports) add_system_port(port, system, section);
  }

  void add_system_port(const PortIr& port, std::uint32_t system, PortSection section) {
    const PathId path = ctx_.paths.intern(port.port.path);
    ctx_.ports.push_back(CtxPort{.stored = path,
                                 .structural = path,
                                 .owner = system,
                                 .section = section,
                                 .fields = &port.port,
                                 .system_port = &port});
  }

  void add_block(std::string_view key, const BlockIr& block, std::uint32_t system) {
    const auto index = static_cast<std::uint32_t>(ctx_.blocks.size());
    ctx_.has_jacobian_queries = ctx_.has_jacobian_queries || block.jacobian.has_value();
    const bool output_cycle = add_block_interface(block, ctx_.interfaces);
    keys_ascending_ = keys_ascending_ && (index == 0 || ctx_.blocks.back().key < key);
    ctx_.blocks.push_back(
        CtxBlock{.ir = &block, .key = key, .system = system, .first_port = port_count(), .output_cycle = output_cycle});
    add_block_ports(ctx_.paths, ctx_.ports, block, key, index);
    ctx_.blocks[index].port_count = port_count() - ctx_.blocks[index].first_port;
  }

  CompileContext& ctx_;
  std::vector<std::uint32_t> first_connection_;  // by system
  bool keys_ascending_ = true;
};

// Offers the ports [first, first + count) in turn: a path not yet held is
// won by its port, one held already joins `duplicates`. `stored` holds the
// ports' stored paths.
void offer(const std::vector<PathId>& stored, std::uint32_t first, std::uint32_t count,
           std::vector<std::uint32_t>& winner, std::vector<PathId>& duplicates) {
  for (std::uint32_t p = first; p < first + count; ++p) {
    const PathId path = stored[p];
    if (winner[path] == kNoIndex) {
      winner[path] = p;
    } else {
      duplicates.push_back(path);
    }
  }
}

// Each duplicate once, in byte order of its text.
void sort_unique(const PathArena& paths, std::vector<PathId>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::sort(ids.begin(), ids.end(), [&paths](PathId a, PathId b) { return paths.view(a) < paths.view(b); });
}

// With `ascending`, the blocks are known to stand in strictly ascending key
// order already.
void index_blocks_by_key(CompileContext& ctx, bool ascending) {
  std::vector<std::uint32_t>& order = ctx.blocks_by_key;
  order.resize(ctx.blocks.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  if (ascending) return;
  // Stable, so that of equal keys the one met last stands last and is kept.
  const auto by_key = [&ctx](std::uint32_t a, std::uint32_t b) { return ctx.blocks[a].key < ctx.blocks[b].key; };
  if (!std::is_sorted(order.begin(), order.end(), by_key)) std::stable_sort(order.begin(), order.end(), by_key);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && ctx.blocks[order[i + 1]].key == ctx.blocks[order[i]].key) continue;
    order[kept++] = order[i];
  }
  order.resize(kept);
}

void index_winners(CompileContext& ctx) {
  const std::size_t paths = ctx.paths.size();
  // The stored paths apart, read in one pass with the structural ones: the
  // offers below read them twice more, out of the ports' order, and an
  // array of ids stays in cache where the ports, twelve times its size,
  // do not.
  std::vector<PathId> stored(ctx.ports.size());
  ctx.structural_port.assign(paths, kNoIndex);
  for (std::uint32_t p = 0; p < ctx.ports.size(); ++p) {
    const CtxPort& port = ctx.ports[p];
    stored[p] = port.stored;
    std::uint32_t& winner = ctx.structural_port[port.structural];
    if (winner == kNoIndex) winner = p;
  }

  ctx.declared_port.assign(paths, kNoIndex);
  ctx.declared_duplicates.clear();
  for (const CtxSystem& s : ctx.systems)
    offer(stored, s.first_input, s.input_count, ctx.declared_port, ctx.declared_duplicates);
  for (const CtxSystem& s : ctx.systems)
    offer(stored, s.first_output, s.output_count, ctx.declared_port, ctx.declared_duplicates);
  for (const std::uint32_t b : ctx.blocks_by_key)
    offer(stored, ctx.blocks[b].first_port, ctx.blocks[b].port_count, ctx.declared_port, ctx.declared_duplicates);
  sort_unique(ctx.paths, ctx.declared_duplicates);

  ctx.collected_port.assign(paths, kNoIndex);
  ctx.collected_duplicates.clear();
  for (const CtxSystem& s : ctx.systems) {
    offer(stored, s.first_input, s.input_count, ctx.collected_port, ctx.collected_duplicates);
    offer(stored, s.first_output, s.output_count, ctx.collected_port, ctx.collected_duplicates);
    for (std::uint32_t b = s.first_block; b < s.first_block + s.block_count; ++b)
      offer(stored, ctx.blocks[b].first_port, ctx.blocks[b].port_count, ctx.collected_port, ctx.collected_duplicates);
  }
  sort_unique(ctx.paths, ctx.collected_duplicates);
}

// Every connection, depth first, a system's own list before its
// subsystems': the systems' order. Each system's list is followed by
// `extra`'s entries for it, which come sorted by system.
// Entries already made for the same connections (a re-index after
// additions) are kept where both ends were found: the arena only grows, so
// those ids hold; an end not found then may be now.
void index_connections(CompileContext& ctx, const std::vector<std::pair<std::uint32_t, const ConnectionIr*>>& extra) {
  const std::vector<CtxConnection> old = std::move(ctx.connections);
  ctx.connections.clear();
  ctx.connections.reserve(old.size() + extra.size());
  std::size_t next_old = 0;
  const auto add = [&](const ConnectionIr& c) {
    if (next_old < old.size() && old[next_old].ir == &c) {
      const CtxConnection& known = old[next_old++];
      if (known.src != kNoIndex && known.dst != kNoIndex) {
        ctx.connections.push_back(known);
        return;
      }
    }
    ctx.connections.push_back(CtxConnection{.ir = &c, .src = ctx.paths.find(c.src), .dst = ctx.paths.find(c.dst)});
  };
  auto next = extra.begin();
  for (std::uint32_t s = 0; s < ctx.systems.size(); ++s) {
    for (const ConnectionIr& c : ctx.systems[s].ir->connections) add(c);
    for (; next != extra.end() && next->first == s; ++next) add(*next->second);
  }
}

}  // namespace

CompileContext build_compile_context(const SystemIr& root) {
  CompileContext ctx;
  Builder builder(ctx);
  builder.walk(root);
  for (CtxConnection& c : ctx.connections) {
    if (c.src == kNoIndex) c.src = ctx.paths.find(c.ir->src);
    if (c.dst == kNoIndex) c.dst = ctx.paths.find(c.ir->dst);
  }
  index_blocks_by_key(ctx, builder.keys_ascending());
  index_winners(ctx);
  return ctx;
}

void release_all_but_blocks(CompileContext& ctx) {
  ctx.paths = PathArena();
  ctx.ports = {};
  ctx.connections = {};
  ctx.interfaces = {};
  ctx.structural_port = {};
  ctx.declared_port = {};
  ctx.collected_port = {};
  ctx.declared_duplicates = {};
  ctx.collected_duplicates = {};
  ctx.own_connections = {};
}

void add_leaf_inputs(CompileContext& ctx, std::vector<LeafInput> inputs) {
  if (inputs.empty()) return;
  // Each block that gains inputs copied once, the copy taking them. The
  // holders in block order, which is the walk's order of their ports.
  std::vector<std::uint32_t> changed;
  changed.reserve(inputs.size());
  for (const LeafInput& input : inputs) changed.push_back(input.holder);
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<BlockIr*> copies;
  copies.reserve(changed.size());
  for (const std::uint32_t b : changed) copies.push_back(&ctx.own_blocks.emplace_back(*ctx.blocks[b].ir));
  const auto rank = [&changed](std::uint32_t block) {
    return static_cast<std::size_t>(std::lower_bound(changed.begin(), changed.end(), block) - changed.begin());
  };
  std::vector<std::pair<std::uint32_t, const ConnectionIr*>> feeds;
  feeds.reserve(inputs.size());
  for (LeafInput& input : inputs) {
    BlockIr& copy = *copies[rank(input.holder)];
    auto inserted = copy.inputs.insert(std::move(input.port));
    if (!inserted.inserted) inserted.position->second = std::move(inserted.node.mapped());
    feeds.emplace_back(ctx.blocks[input.holder].system, &ctx.own_connections.emplace_back(std::move(input.feed)));
  }
  std::stable_sort(feeds.begin(), feeds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // The changed blocks' ports made anew, in the walk's order, so that the
  // arena takes their new paths as a walk would. A block only gains ports:
  // `grown[k]` counts those the first k changed blocks gained.
  // The interfaces made anew into a store of their own, the changed
  // blocks' derived from their copies, the others' copied as they stand.
  std::vector<CtxPort> fresh;
  std::vector<std::size_t> grown{0};
  grown.reserve(changed.size() + 1);
  BlockInterfaces interfaces;
  interfaces.reserve(ctx.interfaces.size());
  for (std::size_t k = 0; k < changed.size(); ++k) {
    CtxBlock& block = ctx.blocks[changed[k]];
    block.ir = copies[k];
    for (std::size_t b = interfaces.size(); b < changed[k]; ++b) interfaces.push_back(ctx.interfaces[b]);
    block.output_cycle = add_block_interface(*copies[k], interfaces);
    const std::size_t made = fresh.size();
    add_block_ports(ctx.paths, fresh, *copies[k], block.key, changed[k]);
    grown.push_back(grown.back() + (fresh.size() - made) - block.port_count);
  }
  for (std::size_t b = interfaces.size(); b < ctx.interfaces.size(); ++b) interfaces.push_back(ctx.interfaces[b]);
  ctx.interfaces = std::move(interfaces);

  // The ports' array opened up in place, from its end down, rather than
  // copied whole: the ports between two changed blocks move up by what the
  // blocks before them gained, and each changed block's ports are written
  // below them. The walk's reservation mostly has the room; where it has
  // not, the array grows once, to the exact size.
  std::vector<CtxPort>& ports = ctx.ports;
  const std::size_t old_size = ports.size();
  ports.reserve(old_size + grown.back());
  ports.resize(old_size + grown.back());
  const auto at = [&ports](std::size_t p) { return ports.begin() + static_cast<std::ptrdiff_t>(p); };
  std::size_t end = old_size;  // where the ports not yet moved end
  std::size_t fresh_end = fresh.size();
  for (std::size_t k = changed.size(); k-- > 0;) {
    const CtxBlock& block = ctx.blocks[changed[k]];
    const std::size_t after = block.first_port + block.port_count;
    if (grown[k + 1] != 0) std::move_backward(at(after), at(end), at(end + grown[k + 1]));
    const std::size_t count = block.port_count + (grown[k + 1] - grown[k]);
    const auto made = fresh.begin() + static_cast<std::ptrdiff_t>(fresh_end);
    std::copy(made - static_cast<std::ptrdiff_t>(count), made, at(block.first_port + grown[k]));
    fresh_end -= count;
    end = block.first_port;
  }

  // Every first port after a changed block's moves up alike. Block b's
  // ports follow those of the blocks before it; a system's inputs follow
  // the blocks of the systems walked before it, its outputs those of its
  // subtree.
  const auto shift = [&](std::uint32_t block) { return static_cast<std::uint32_t>(grown[rank(block)]); };
  for (std::uint32_t b = changed.front(), k = 0; b < ctx.blocks.size(); ++b) {
    CtxBlock& block = ctx.blocks[b];
    if (k < changed.size() && changed[k] == b) {
      block.port_count += static_cast<std::uint32_t>(grown[k + 1] - grown[k]);
      block.first_port += static_cast<std::uint32_t>(grown[k++]);
    } else {
      block.first_port += static_cast<std::uint32_t>(grown[k]);
    }
  }
  const auto block_count = static_cast<std::uint32_t>(ctx.blocks.size());
  for (CtxSystem& system : ctx.systems) {
    const std::uint32_t after =
        system.subtree_end < ctx.systems.size() ? ctx.systems[system.subtree_end].first_block : block_count;
    system.first_input += shift(system.first_block);
    system.first_output += shift(after);
  }

  index_connections(ctx, feeds);
  index_winners(ctx);
}

}  // namespace kestavo
