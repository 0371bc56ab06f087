#include "compiler/context.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestavo {

// A path as one text or as block "::" key, hashed and compared piece by
// piece.
struct PathArena::Parts {
  std::string_view head;
  std::string_view tail;  // with `joined`, after "::"
  bool joined = false;

  std::size_t size() const { return joined ? head.size() + 2 + tail.size() : head.size(); }

  std::uint32_t hash() const {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    auto feed = [&h](std::string_view s) {
      for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    feed(head);
    if (joined) {
      feed("::");
      feed(tail);
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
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
    const PathId id = slots_[i];
    if (id == kNoIndex) return kNoIndex;
    if (hashes_[id] == hash && parts.equals(view(id))) return id;
  }
}

void PathArena::grow() {
  std::vector<PathId> slots(slots_.empty() ? 64 : slots_.size() * 2, kNoIndex);
  const std::size_t mask = slots.size() - 1;
  for (PathId id = 0; id < hashes_.size(); ++id) {
    std::size_t i = hashes_[id] & mask;
    while (slots[i] != kNoIndex) i = (i + 1) & mask;
    slots[i] = id;
  }
  slots_ = std::move(slots);
}

PathId PathArena::add(const Parts& parts, std::uint32_t hash) {
  // At most half full, so probes stay short.
  if ((hashes_.size() + 1) * 2 > slots_.size()) grow();
  const PathId id = static_cast<PathId>(hashes_.size());
  text_.append(parts.head);
  if (parts.joined) {
    text_.append("::");
    text_.append(parts.tail);
  }
  start_.push_back(text_.size());
  hashes_.push_back(hash);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != kNoIndex) i = (i + 1) & mask;
  slots_[i] = id;
  return id;
}

PathId PathArena::intern(std::string_view path) {
  const Parts parts{path, {}, false};
  const std::uint32_t hash = parts.hash();
  const PathId found = lookup(parts, hash);
  return found != kNoIndex ? found : add(parts, hash);
}

PathId PathArena::intern_port(std::string_view block, std::string_view key) {
  const Parts parts{block, key, true};
  const std::uint32_t hash = parts.hash();
  const PathId found = lookup(parts, hash);
  return found != kNoIndex ? found : add(parts, hash);
}

PathId PathArena::find(std::string_view path) const {
  const Parts parts{path, {}, false};
  return lookup(parts, parts.hash());
}

PathId PathArena::find_port(std::string_view block, std::string_view key) const {
  const Parts parts{block, key, true};
  return lookup(parts, parts.hash());
}

namespace {

// The ports of block `index` in the order of its maps: inputs, outputs,
// states, discrete states, parameters.
void add_block_ports(CompileContext& ctx, const BlockIr& block, std::string_view block_key, std::uint32_t index) {
  const auto add = [&](const PortDeclMap& decls, PortSection section) {
    for (const auto& [key, decl] : decls) {
      ctx.ports.push_back(CtxPort{.stored = ctx.paths.intern(decl.port.path),
                                  .structural = ctx.paths.intern_port(block_key, key),
                                  .owner = index,
                                  .section = section,
                                  .fields = &decl.port,
                                  .decl = &decl,
                                  .key = &key});
    }
  };
  add(block.inputs, PortSection::Input);
  add(block.outputs, PortSection::Output);
  add(block.states, PortSection::State);
  add(block.discrete_states, PortSection::DiscreteState);
  add(block.params, PortSection::Param);
}

class Builder {
 public:
  explicit Builder(CompileContext& ctx) : ctx_(ctx) {}

  void walk(const SystemIr& root) {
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
  std::uint32_t enter(const SystemIr& system, std::string_view key, std::uint32_t parent) {
    const auto index = static_cast<std::uint32_t>(ctx_.systems.size());
    CtxSystem& s = ctx_.systems.emplace_back();
    s.ir = &system;
    s.key = key;
    s.parent = parent;
    s.first_input = port_count();
    for (const PortIr& port : system.system_inputs) add_system_port(port, index, PortSection::SystemInput);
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
    for (const PortIr& port : s.ir->system_outputs) add_system_port(port, index, PortSection::SystemOutput);
    ctx_.systems[index].output_count = port_count() - ctx_.systems[index].first_output;
  }

  std::uint32_t port_count() const { return static_cast<std::uint32_t>(ctx_.ports.size()); }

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
    bool output_cycle = false;
    ctx_.interfaces.push_back(BlockInterface::from_block_ir(block, output_cycle));
    ctx_.blocks.push_back(
        CtxBlock{.ir = &block, .key = key, .system = system, .first_port = port_count(), .output_cycle = output_cycle});
    add_block_ports(ctx_, block, key, index);
    ctx_.blocks[index].port_count = port_count() - ctx_.blocks[index].first_port;
  }

  CompileContext& ctx_;
};

// Offers the ports [first, first + count) in turn: a path not yet held is
// won by its port, one held already joins `duplicates`.
void offer(const CompileContext& ctx, std::uint32_t first, std::uint32_t count, std::vector<std::uint32_t>& winner,
           std::vector<PathId>& duplicates) {
  for (std::uint32_t p = first; p < first + count; ++p) {
    const PathId path = ctx.ports[p].stored;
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

void index_blocks_by_key(CompileContext& ctx) {
  std::vector<std::uint32_t>& order = ctx.blocks_by_key;
  order.resize(ctx.blocks.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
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
  ctx.structural_port.assign(paths, kNoIndex);
  for (std::uint32_t p = 0; p < ctx.ports.size(); ++p) {
    std::uint32_t& winner = ctx.structural_port[ctx.ports[p].structural];
    if (winner == kNoIndex) winner = p;
  }

  ctx.declared_port.assign(paths, kNoIndex);
  ctx.declared_duplicates.clear();
  for (const CtxSystem& s : ctx.systems) offer(ctx, s.first_input, s.input_count, ctx.declared_port, ctx.declared_duplicates);
  for (const CtxSystem& s : ctx.systems) offer(ctx, s.first_output, s.output_count, ctx.declared_port, ctx.declared_duplicates);
  for (const std::uint32_t b : ctx.blocks_by_key)
    offer(ctx, ctx.blocks[b].first_port, ctx.blocks[b].port_count, ctx.declared_port, ctx.declared_duplicates);
  sort_unique(ctx.paths, ctx.declared_duplicates);

  ctx.collected_port.assign(paths, kNoIndex);
  ctx.collected_duplicates.clear();
  for (const CtxSystem& s : ctx.systems) {
    offer(ctx, s.first_input, s.input_count, ctx.collected_port, ctx.collected_duplicates);
    offer(ctx, s.first_output, s.output_count, ctx.collected_port, ctx.collected_duplicates);
    for (std::uint32_t b = s.first_block; b < s.first_block + s.block_count; ++b)
      offer(ctx, ctx.blocks[b].first_port, ctx.blocks[b].port_count, ctx.collected_port, ctx.collected_duplicates);
  }
  sort_unique(ctx.paths, ctx.collected_duplicates);
}

// Every connection, depth first, a system's own list before its
// subsystems': the systems' order. Each system's list is followed by
// `extra`'s entries for it, which come sorted by system.
void index_connections(CompileContext& ctx, const std::vector<std::pair<std::uint32_t, const ConnectionIr*>>& extra) {
  ctx.connections.clear();
  const auto add = [&ctx](const ConnectionIr& c) {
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
  Builder(ctx).walk(root);
  index_connections(ctx, {});
  index_blocks_by_key(ctx);
  index_winners(ctx);
  return ctx;
}

void add_leaf_inputs(CompileContext& ctx, std::vector<LeafInput> inputs) {
  if (inputs.empty()) return;
  // Each block that gains inputs copied once, the copy taking them.
  std::vector<BlockIr*> copy_of(ctx.blocks.size(), nullptr);
  std::vector<std::pair<std::uint32_t, const ConnectionIr*>> feeds;
  feeds.reserve(inputs.size());
  for (LeafInput& input : inputs) {
    BlockIr*& copy = copy_of[input.holder];
    if (copy == nullptr) copy = &ctx.own_blocks.emplace_back(*ctx.blocks[input.holder].ir);
    auto inserted = copy->inputs.insert(std::move(input.port));
    if (!inserted.inserted) inserted.position->second = std::move(inserted.node.mapped());
    feeds.emplace_back(ctx.blocks[input.holder].system, &ctx.own_connections.emplace_back(std::move(input.feed)));
  }
  std::stable_sort(feeds.begin(), feeds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::uint32_t b = 0; b < ctx.blocks.size(); ++b) {
    if (copy_of[b] == nullptr) continue;
    ctx.blocks[b].ir = copy_of[b];
    bool output_cycle = false;
    ctx.interfaces[b] = BlockInterface::from_block_ir(*copy_of[b], output_cycle);
    ctx.blocks[b].output_cycle = output_cycle;
  }

  // The ports again in the walk's order: a system's inputs, its blocks',
  // its subsystems', its outputs. Only the changed blocks' are made anew.
  std::vector<CtxPort> old = std::move(ctx.ports);
  ctx.ports.clear();
  ctx.ports.reserve(old.size() + inputs.size());
  const auto keep = [&](std::uint32_t first, std::uint32_t count) {
    const auto moved = static_cast<std::uint32_t>(ctx.ports.size());
    ctx.ports.insert(ctx.ports.end(), old.begin() + first, old.begin() + first + count);
    return moved;
  };
  const auto close = [&](std::uint32_t s) {
    ctx.systems[s].first_output = keep(ctx.systems[s].first_output, ctx.systems[s].output_count);
  };
  std::vector<std::uint32_t> open;
  for (std::uint32_t s = 0; s < ctx.systems.size(); ++s) {
    for (; !open.empty() && ctx.systems[open.back()].subtree_end <= s; open.pop_back()) close(open.back());
    CtxSystem& system = ctx.systems[s];
    system.first_input = keep(system.first_input, system.input_count);
    for (std::uint32_t b = system.first_block; b < system.first_block + system.block_count; ++b) {
      CtxBlock& block = ctx.blocks[b];
      if (copy_of[b] == nullptr) {
        block.first_port = keep(block.first_port, block.port_count);
        continue;
      }
      block.first_port = static_cast<std::uint32_t>(ctx.ports.size());
      add_block_ports(ctx, *copy_of[b], block.key, b);
      block.port_count = static_cast<std::uint32_t>(ctx.ports.size()) - block.first_port;
    }
    open.push_back(s);
  }
  for (; !open.empty(); open.pop_back()) close(open.back());

  index_connections(ctx, feeds);
  index_winners(ctx);
}

}  // namespace kestavo
