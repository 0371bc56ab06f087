/*
 * Carries out IrBuilder's scope transitions and the indexed writes into the description being
 * filled. Every prepare step runs the checks and allocates ahead (reserve_more,
 * make_room_for_block, and map nodes staged with make_node), and each commit only moves and pushes
 * into that room. A subsystem parks the parent description in saved_irs_ and fills a fresh one;
 * closing it restores the parent and inserts the finished IR under the subsystem's name. put_block
 * handles every block insert made here and keeps the name counts, effect path counts and signal
 * tracker in step, while follow runs tracker updates only once the index exists and marks the
 * description stale when an update throws. signal_index builds the tracker lazily from every open
 * description and rebuilds a stale current one.
 */
#include "authoring/ir_builder.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <type_traits>

#include "model/path.hpp"

namespace kestavo {

namespace {

constexpr std::string_view kRootPath = "Root";

KestavoError builder_error(std::string message) { return KestavoError::BuilderError(std::move(message)); }

// A map node holding `key` and `value`, made without touching any map in use.
template <class Map, class Key, class Value>
typename Map::node_type make_node(Key&& key, Value&& value) {
  // The element is allocated inside a throwaway map, and the extracted node carries that
  // allocation, so a later node insert does not allocate the element.
  Map staging;
  staging.try_emplace(std::forward<Key>(key), std::forward<Value>(value));
  return staging.extract(staging.begin());
}

// Room for `more` further elements, growing geometrically so that a long run
// of inserts stays linear.
template <class T>
void reserve_more(std::vector<T>& v, std::size_t more) {
  const std::size_t need = v.size() + more;  // sizes of live vectors: no overflow
  if (need <= v.capacity()) return;
  // Example: size 10, capacity 10, more 1 reserves max(11, 20) = 20, not 11.
  v.reserve(std::max(need, v.capacity() * 2));
}

// The noexcept commits rely on these moves not throwing.
static_assert(std::is_nothrow_move_constructible_v<IrBuilder::Description>);
static_assert(std::is_nothrow_move_assignable_v<IrBuilder::Description>);
static_assert(std::is_nothrow_move_constructible_v<ScopeFrame>);
static_assert(std::is_nothrow_move_constructible_v<PySubsystemHandle>);
static_assert(std::is_nothrow_move_constructible_v<PyBlockHandle>);

}  // namespace

const std::string_view kFailedBuilderMessage = "system construction failed; its IR cannot be finalized.";

std::string_view name_of(ScopeKind kind) {
  switch (kind) {
    case ScopeKind::System: return "system";
    case ScopeKind::Subsystem: return "subsystem";
    case ScopeKind::Block: return "block";
  }
  // Reached only for a value outside the enumerators.
  return "system";
}

std::string_view ScopeFrame::scope_path() const { return kind == ScopeKind::System ? kRootPath : path; }

Result<void> validate_declaration_name(std::string_view name) {
  // "", "a.b" and "a::b" are refused; a single ':' as in "a:b" is allowed.
  if (name.empty() || name.find('.') != std::string_view::npos || name.find("::") != std::string_view::npos) {
    return fail(builder_error("declaration names must be non-empty and cannot contain '.' or '::'."));
  }
  return Ok{};
}

// --- System -------------------------------------------------------------------

Result<IrBuilder::PreparedSystem> IrBuilder::prepare_begin_system(std::string_view name) {
  KS_TRY_VOID(validate_declaration_name(name));
  if (!scope_stack_.empty()) return fail(builder_error("begin_system: already inside a scope."));
  PreparedSystem p{std::string(name)};
  // The room reserved here keeps commit's push from allocating.
  reserve_more(scope_stack_, 1);
  return p;
}

void IrBuilder::commit(PreparedSystem&& p) noexcept {
  // The stack is empty and has room: the push cannot allocate.
  current_.ir.name = std::move(p.name);
  // A default frame is the system frame: kind System, with empty name and path.
  scope_stack_.push_back(ScopeFrame{});
}

Result<void> IrBuilder::end_system(bool& closed) {
  // Cleared first so that the caller can tell whether the pop took place, even when this call
  // fails.
  closed = false;
  if (scope_stack_.empty() || scope_stack_.back().kind != ScopeKind::System) {
    return fail(builder_error("end_system: not in a system scope."));
  }
  scope_stack_.pop_back();
  closed = true;
  if (failed_) return fail(builder_error(std::string(kFailedBuilderMessage)));
  return Ok{};
}

Result<void> IrBuilder::begin_system(std::string_view name) {
  commit(KS_TRY(prepare_begin_system(name)));
  return Ok{};
}

// --- Subsystems ---------------------------------------------------------------

std::string_view IrBuilder::parent_path() const { return scope_stack_.back().scope_path(); }

Result<void> IrBuilder::check_name_unused(std::string_view name) const {
  // Subsystems and blocks share one namespace in a parent; block names come from the counted
  // index, not from a scan of the blocks.
  if (current_.ir.subsystems.find(name) != current_.ir.subsystems.end() || blocks_named(name) != 0) {
    std::string message = "declaration name '";
    message.append(name).append("' is already used in this parent scope.");
    return fail(builder_error(std::move(message)));
  }
  return Ok{};
}

Result<IrBuilder::PreparedSubsystem> IrBuilder::prepare_begin_subsystem(std::string_view name) {
  KS_TRY_VOID(validate_declaration_name(name));
  if (scope_stack_.empty() || scope_stack_.back().kind == ScopeKind::Block) {
    return fail(builder_error("begin_subsystem: must be inside a system or subsystem scope."));
  }
  KS_TRY_VOID(check_name_unused(name));
  PreparedSubsystem p;
  // The path is built under the parent's scope path, which is "Root" for the system frame.
  p.path = make_block_path(parent_path(), name);
  p.fresh.ir.name = std::string(name);
  p.frame = ScopeFrame{ScopeKind::Subsystem, std::string(name), p.path};
  p.scope_name = std::string(name);
  // The reserves make room for the pushes in commit, so commit cannot fail.
  reserve_more(scope_stack_, 1);
  reserve_more(saved_irs_, 1);
  signals_.reserve_scope();
  return p;
}

std::string IrBuilder::commit(PreparedSubsystem&& p) noexcept {
  // Both vectors have room reserved; every move here is noexcept.
  saved_irs_.push_back(std::move(current_));
  // From here on, writes go into the subsystem's own empty description, and the parent waits at
  // the back of saved_irs_.
  current_ = std::move(p.fresh);
  if (indexed_) signals_.open_scope(std::move(p.scope_name));
  scope_stack_.push_back(std::move(p.frame));
  return std::move(p.path);
}

Result<std::string> IrBuilder::begin_subsystem(std::string_view name) {
  return commit(KS_TRY(prepare_begin_subsystem(name)));
}

Result<IrBuilder::PreparedSubsystemEnd> IrBuilder::prepare_end_subsystem() {
  if (scope_stack_.empty() || scope_stack_.back().kind != ScopeKind::Subsystem) {
    return fail(builder_error("end_subsystem: not in a subsystem scope."));
  }
  if (saved_irs_.empty()) {
    // A state no transition makes; the frame goes, as its scope cannot close.
    scope_stack_.pop_back();
    if (indexed_) signals_.close_scope();
    current_.stale = true;
    return fail(builder_error("end_subsystem: internal error \xE2\x80\x94 no saved parent IR."));
  }
  const ScopeFrame& frame = scope_stack_.back();
  const SystemIr& finished = current_.ir;
  PreparedSubsystemEnd p;
  p.handle.path = frame.path;
  p.handle.name = frame.name;
  // Outputs first, then inputs: an input replaces an output of its name.
  auto add_ports = [&](const std::vector<PortIr>& ports, SignalKind kind) {
    for (const PortIr& port : ports) {
      SignalRecord signal{.port = port.port,
                          .kind = kind,
                          .default_value = port.default_value.as_optional(),
                          .manifold = port.manifold};
      // The port's path is rebased onto the subsystem's path, so the handle names the ports from
      // outside.
      signal.port.path = make_port_path(frame.path, port.port.name);
      p.handle.ports.insert_or_assign(port.port.name, std::move(signal));
    }
  };
  add_ports(finished.system_outputs, SignalKind::SystemOutput);
  add_ports(finished.system_inputs, SignalKind::SystemInput);
  // The parent's entry is built now with an empty IR, and commit moves the finished IR into it.
  p.slot = SystemIrMap::make_node(frame.name, SystemIr{});
  // So that the commit's insert allocates nothing: a first subsystem goes
  // into room made for it, later ones into nodes (no pointer is kept into
  // a subsystem map, so its entries may move now).
  SystemIrMap& subsystems = saved_irs_.back().ir.subsystems;
  if (subsystems.empty()) {
    subsystems.reserve(1);
  } else {
    subsystems.keep_nodes();
  }
  // Only a list with spare capacity is compacted. Example: size 5 and capacity 8 reserve 5 here;
  // commit moves the 5 across and swaps, and the old 8-slot buffer dies with `p`.
  if (finished.connections.capacity() > finished.connections.size()) {
    p.connections.reserve(finished.connections.size());
  }
  return p;
}

PySubsystemHandle IrBuilder::commit(PreparedSubsystemEnd&& p) noexcept {
  scope_stack_.pop_back();
  if (p.connections.capacity() != 0) {
    // Into reserved room: the moves allocate nothing.
    for (ConnectionIr& c : current_.ir.connections) p.connections.push_back(std::move(c));
    // After the swap, the old buffer sits in `p.connections` and is freed with `p`.
    current_.ir.connections.swap(p.connections);
  }
  p.slot.mapped() = std::move(current_.ir);
  // The child is kept so that its stale flag can be read after the parent is restored.
  Description child = std::move(current_);
  current_ = std::move(saved_irs_.back());
  saved_irs_.pop_back();
  // The subsystem's records are the parent's now: they are numbered after
  // its mark.
  if (indexed_) signals_.close_scope();
  SystemIrMap& subsystems = current_.ir.subsystems;
  auto existing = subsystems.find(p.slot.key());
  if (existing != subsystems.end()) {
    // A replaced subsystem takes its signals along: start again.
    existing->second = std::move(p.slot.mapped());
    current_.stale = true;
  } else {
    subsystems.insert(std::move(p.slot));
    // A stale child leaves the parent's view of its signals unreliable too.
    if (child.stale) current_.stale = true;
  }
  return std::move(p.handle);
}

Result<PySubsystemHandle> IrBuilder::end_subsystem() { return commit(KS_TRY(prepare_end_subsystem())); }

// --- Blocks -------------------------------------------------------------------

std::size_t IrBuilder::blocks_named(std::string_view name) const {
  auto it = current_.block_names.find(name);
  // An absent name counts as zero.
  return it == current_.block_names.end() ? 0 : it->second;
}

IrBuilder::NameCounts::node_type IrBuilder::stage_name(std::string_view name) const {
  // An empty node tells put_block to increment the existing entry instead of inserting one.
  if (current_.block_names.find(name) != current_.block_names.end()) return {};
  return make_node<NameCounts>(std::string(name), std::size_t{0});
}

template <class F>
void IrBuilder::follow(F&& update) noexcept {
  // Before the index exists, or while it is already stale, there is nothing to keep in step; the
  // next read rebuilds it.
  if (!indexed_ || current_.stale) return;
  try {
    update();
  } catch (...) {
    // Swallowing the exception keeps this noexcept; marking the description stale makes the next
    // read rebuild it.
    current_.stale = true;
  }
}

const std::string& IrBuilder::put_block(BlockIrMap::node_type&& block, NameCounts::node_type&& name_node) noexcept {
  NameCounts& names = current_.block_names;
  BlockIrMap& blocks = current_.ir.blocks;
  // Count the new name first: when the replaced block has the same name its
  // count never drops to zero in between.
  auto counted = name_node ? names.insert(std::move(name_node)).position : names.find(block.mapped().name);
  // Example: a block "a" replacing another "a" takes the count from 1 to 2 and back to 1, so the
  // entry, and the iterator held here, is never erased.
  ++counted->second;
  // Blocks are keyed by full path; the bare name is only counted.
  auto existing = blocks.find(block.key());
  if (existing == blocks.end()) {
    existing = blocks.insert(std::move(block)).position;
  } else {
    auto old = names.find(existing->second.name);
    if (--old->second == 0) names.erase(old);
    // The old block's signals leave the tracker before its value is overwritten.
    follow([&] { signals_.remove_block(existing->first, existing->second); });
    // Each effect path of the replaced block loses one count and is erased at zero.
    for (const auto& [effect, path] : existing->second.effect_output_paths) {
      auto counted_path = current_.effect_paths.find(path);
      if (counted_path != current_.effect_paths.end() && --counted_path->second == 0) {
        current_.effect_paths.erase(counted_path);
      }
    }
    // The value is replaced in place, so the key's address, which the tracker and open_block_key_
    // use, stays the same.
    existing->second = std::move(block.mapped());
  }
  const BlockIr& stored = existing->second;
  follow([&] { signals_.add_block(existing->first, stored); });
  try {
    // operator[] may allocate for a new path, hence the catch.
    for (const auto& [effect, path] : stored.effect_output_paths) ++current_.effect_paths[path];
  } catch (...) {
    // Recounted from the blocks when next read.
    current_.stale = true;
  }
  return existing->first;
}

void IrBuilder::make_room_for_block() {
  BlockIrMap& blocks = current_.ir.blocks;
  // In node form, inserts move no entries, so nothing needs repointing.
  if (blocks.keeps_nodes()) return;
  if (blocks.empty()) {
    // A first block goes into room reserved here, with no pointers to fix.
    blocks.reserve(1);
    return;
  }
  std::vector<std::uintptr_t> was;
  was.reserve(blocks.size());
  // The key addresses are recorded before the conversion moves the entries.
  for (const auto& [key, block] : blocks) was.push_back(reinterpret_cast<std::uintptr_t>(&key));
  blocks.keep_nodes();
  std::size_t i = 0;
  // The i-th entry after the conversion is matched with the i-th recorded address, so this relies
  // on keep_nodes keeping the entry order.
  for (const auto& entry : blocks) {
    if (reinterpret_cast<std::uintptr_t>(open_block_key_) == was[i]) open_block_key_ = &entry.first;
    // The tracker is told each block's old address and its new one.
    follow([&] { signals_.move_block(was[i], entry.first, entry.second); });
    ++i;
  }
}

Result<IrBuilder::PreparedBlock> IrBuilder::prepare_begin_block(std::string_view name, std::string_view type_id) {
  KS_TRY_VOID(validate_declaration_name(name));
  if (scope_stack_.empty() || scope_stack_.back().kind == ScopeKind::Block) {
    return fail(builder_error("begin_block: blocks must be inside a system or subsystem scope."));
  }
  KS_TRY_VOID(check_name_unused(name));
  PreparedBlock p;
  p.path = make_block_path(parent_path(), name);
  BlockIr block;
  block.name = std::string(name);
  block.type_id = std::string(type_id);
  // Room is made before the node is staged, because the conversion can allocate and move entries.
  make_room_for_block();
  p.block = BlockIrMap::make_node(p.path, std::move(block));
  p.name = stage_name(name);
  // A block frame has an empty name and carries the block's path.
  p.frame = ScopeFrame{ScopeKind::Block, std::string(), p.path};
  reserve_more(scope_stack_, 1);
  return p;
}

std::string IrBuilder::commit(PreparedBlock&& p) noexcept {
  // The stored key's address is kept so that put_block_port can skip a lookup.
  open_block_key_ = &put_block(std::move(p.block), std::move(p.name));
  // Cleared so that the handle at end_block holds only this block's signals.
  block_signals_.clear();
  scope_stack_.push_back(std::move(p.frame));
  return std::move(p.path);
}

Result<std::string> IrBuilder::begin_block(std::string_view name, std::string_view type_id) {
  return commit(KS_TRY(prepare_begin_block(name, type_id)));
}

Result<IrBuilder::PreparedBlockEnd> IrBuilder::prepare_end_block() {
  if (scope_stack_.empty() || scope_stack_.back().kind != ScopeKind::Block) {
    return fail(builder_error("end_block: not in a block scope."));
  }
  return PreparedBlockEnd{scope_stack_.back().path};
}

PyBlockHandle IrBuilder::commit(PreparedBlockEnd&& p) noexcept {
  PyBlockHandle handle{std::move(p.path), std::move(block_signals_)};
  // Cleared after the move so that the table is surely empty for the next block.
  block_signals_.clear();
  // Nulled so that put_block_port cannot match a closed block's key.
  open_block_key_ = nullptr;
  scope_stack_.pop_back();
  return handle;
}

Result<PyBlockHandle> IrBuilder::end_block() { return commit(KS_TRY(prepare_end_block())); }

// --- Queries ------------------------------------------------------------------

Result<ScopeKind> IrBuilder::scope_kind() const {
  if (scope_stack_.empty()) return fail(builder_error("No active scope."));
  return scope_stack_.back().kind;
}

Result<std::string_view> IrBuilder::scope_path() const {
  if (scope_stack_.empty()) return fail(builder_error("No active scope."));
  return scope_stack_.back().scope_path();
}

std::string IrBuilder::repr() const {
  std::string out = "PyIrBuilder(name='";
  out.append(current_.ir.name).append("', blocks=").append(std::to_string(current_.ir.blocks.size()));
  out.append(", scope=").append(scope_stack_.empty() ? std::string_view("none") : name_of(scope_stack_.back().kind));
  out += ')';
  return out;
}

Result<SystemIr> IrBuilder::finalize() const {
  if (failed_) return fail(builder_error(std::string(kFailedBuilderMessage)));
  if (!scope_stack_.empty()) return fail(builder_error("Cannot finalize: scope stack is not empty."));
  return SystemIr(current_.ir);
}

// --- Services of the declarations ---------------------------------------------

Result<BlockIr*> IrBuilder::current_block_mut() {
  if (scope_stack_.empty() || scope_stack_.back().kind != ScopeKind::Block) {
    return fail(builder_error("Not in a block scope."));
  }
  const std::string& path = scope_stack_.back().path;
  auto it = current_.ir.blocks.find(path);
  // The lookup uses the frame's full path, the key of the blocks map.
  if (it == current_.ir.blocks.end()) return fail(builder_error("Block '" + path + "' not found in IR."));
  return &it->second;
}

namespace {

IrBuilder::EffectPaths count_effect_paths(const SystemIr& ir) {
  IrBuilder::EffectPaths paths;
  for (const auto& [key, block] : ir.blocks) {
    // Recounts from scratch, used when the kept counts cannot be trusted.
    for (const auto& [effect, path] : block.effect_output_paths) ++paths[path];
  }
  return paths;
}

}  // namespace

void IrBuilder::index_open_descriptions() {
  // The open subsystems' names are those of the innermost subsystem frames,
  // one for each saved description.
  std::vector<std::string_view> names;
  for (const ScopeFrame& frame : scope_stack_) {
    if (frame.kind == ScopeKind::Subsystem) names.push_back(frame.name);
  }
  const std::size_t depth = saved_irs_.size();
  // Extra subsystem frames beyond the saved descriptions are skipped from the front. Example: 3
  // frames and depth 2 give skipped 1, so description 1 opens names[1] and the current one opens
  // names[2].
  const std::size_t skipped = names.size() > depth ? names.size() - depth : 0;
  try {
    for (std::size_t i = 0; i <= depth; ++i) {
      Description& d = i < depth ? saved_irs_[i] : current_;
      // The outermost description is added at the root with no scope of its own.
      if (i > 0) {
        const std::size_t at = skipped + i - 1;
        signals_.reserve_scope();
        // An empty name stands in when no frame matches.
        signals_.open_scope(std::string(at < names.size() ? names[at] : std::string_view()));
      }
      signals_.add_system(d.ir);
    }
  } catch (...) {
    // The half-built table is dropped and indexed_ stays false, so the next read starts over.
    signals_.clear();
    throw;
  }
  indexed_ = true;
  // The table is exact for every open description now; a stale one only
  // needs its effect paths counted again.
  for (std::size_t i = 0; i <= depth; ++i) {
    Description& d = i < depth ? saved_irs_[i] : current_;
    if (!d.stale) continue;
    d.effect_paths = count_effect_paths(d.ir);
    d.stale = false;
  }
}

const SignalTracker& IrBuilder::signal_index() {
  if (!indexed_) {
    index_open_descriptions();
  } else if (current_.stale) {
    // Only the current description is rebuilt here; its effect counts are recounted alongside.
    signals_.rebuild(current_.ir);
    current_.effect_paths = count_effect_paths(current_.ir);
    current_.stale = false;
  }
  return signals_;
}

bool IrBuilder::effect_path_declared(std::string_view path) const {
  // With a stale description the counts cannot be trusted, so the blocks are scanned directly.
  if (current_.stale) {
    for (const auto& [key, block] : current_.ir.blocks) {
      for (const auto& [effect, p] : block.effect_output_paths) {
        if (p == path) return true;
      }
    }
    return false;
  }
  return current_.effect_paths.find(path) != current_.effect_paths.end();
}

void IrBuilder::append_system_port(PortIr port, SignalKind kind) {
  std::vector<PortIr>& list =
      kind == SignalKind::SystemInput ? current_.ir.system_inputs : current_.ir.system_outputs;
  // The index the port will take, read before the push.
  const std::uint64_t position = list.size();
  // The old buffer address, used to detect whether the push reallocated.
  const PortIr* const storage = list.data();
  reserve_more(list, 1);
  list.push_back(std::move(port));
  follow([&] {
    // After a reallocation, every port of the list has moved, so the tracker is given all of them
    // before the new one is added.
    if (list.data() != storage) signals_.move_system_ports(list, kind);
    signals_.add_system_port(list.back(), kind, position);
  });
}

void IrBuilder::append_connection(ConnectionIr connection) {
  reserve_more(current_.ir.connections, 1);
  current_.ir.connections.push_back(std::move(connection));
}

void IrBuilder::put_resource(ResourceIr resource) {
  // The key is copied first because the resource, path included, is moved in the same call.
  std::string key = resource.path;
  current_.ir.resources.insert_or_assign(std::move(key), std::move(resource));
}

void IrBuilder::put_block_port(BlockIr& block, const std::string& key, SignalKind kind, PortDecl decl) {
  // The signal table keeps a view of the key, so it is given the one in the
  // map, which lives as long as the block.
  const std::string* stored = open_block_key_;
  // Falls back to a lookup when the key is not the open block's; a block not found leaves `stored`
  // null.
  if (stored == nullptr || *stored != key) {
    const auto node = current_.ir.blocks.find(key);
    stored = node == current_.ir.blocks.end() ? nullptr : &node->first;
  }
  PortDeclMap* map = &block.inputs;
  // Defaults to the inputs map, and the kBlockPortMaps entry whose kind matches replaces it.
  for (const auto& [member, of_kind] : kBlockPortMaps) {
    if (of_kind == kind) map = &(block.*member);
  }
  auto existing = map->find(decl.port.name);
  if (existing == map->end()) {
    // A flat map moves its entries as it grows, the signal table is told
    // where they went; past kFlatMax entries it turns into nodes, which
    // stay where they are.
    std::array<const PortDecl*, PortDeclMap::kFlatMax> was{};
    const std::size_t count = map->size();
    const bool moves = !map->keeps_nodes() && count > 0;
    if (moves && count > was.size()) {
      current_.stale = true;  // a map grown past the flat limit by a direct write
    } else if (moves) {
      std::transform(map->begin(), map->end(), was.begin(), [](const auto& e) { return &e.second; });
    }
    // At kFlatMax entries, the map turns into nodes before the new entry goes in.
    if (count >= PortDeclMap::kFlatMax) map->keep_nodes();
    std::string name = decl.port.name;
    existing = map->emplace(std::move(name), std::move(decl)).first;
    // The tracker gets the old addresses, the map, and the new entry.
    if (moves && stored != nullptr && count <= was.size()) {
      follow([&] { signals_.move_block_ports(std::span(was.data(), count), *map, existing->second); });
    }
  } else {
    // The old declaration's signal is removed before it is overwritten.
    if (stored != nullptr) follow([&] { signals_.remove_block_port(*stored, existing->second, kind); });
    existing->second = std::move(decl);
  }
  if (stored == nullptr) {
    current_.stale = true;  // a block the description does not hold
  } else {
    follow([&] { signals_.add_block_port(*stored, existing->second, kind); });
  }
}

Result<std::uint64_t> IrBuilder::next_synthetic_number() {
  // The last value is refused, so the counter never wraps; the first call returns 1.
  if (synthetic_counter_ == std::numeric_limits<std::uint64_t>::max()) {
    return fail(builder_error("synthetic block numbers are exhausted."));
  }
  return ++synthetic_counter_;
}

std::string IrBuilder::register_synthetic_block(const SyntheticExprBlock& synthetic) {
  // The path is copied up front because insert_block takes its own copy of the path.
  std::string path = synthetic.path;
  auto [block, connections] = synth_to_block_ir(synthetic);
  insert_block(synthetic.path, std::move(block), std::move(connections));
  return path;
}

void IrBuilder::insert_block(std::string path, BlockIr block, std::vector<ConnectionIr> connections) {
  // Every allocation comes before put_block: room in the map, the name node, the block node and
  // the connection room. The pushes that follow go into reserved room.
  make_room_for_block();
  NameCounts::node_type name_node = stage_name(block.name);
  BlockIrMap::node_type node = BlockIrMap::make_node(std::move(path), std::move(block));
  std::vector<ConnectionIr>& all = current_.ir.connections;
  reserve_more(all, connections.size());
  put_block(std::move(node), std::move(name_node));
  for (ConnectionIr& c : connections) all.push_back(std::move(c));
}

}  // namespace kestavo
