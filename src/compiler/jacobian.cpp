#include "compiler/jacobian.hpp"

#include <algorithm>
#include <cassert>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

#include "ir/expr_slab.hpp"
#include "ir/expr_walk.hpp"
#include "model/path.hpp"
#include "support/prefetch.hpp"
#include "support/text.hpp"

namespace kestavo {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// A system input of the scope system itself: indexed as a system input, with
// the scope path right before the first "::".
bool is_scope_input(const JacobianTables& tables, std::string_view scope_path, PathId id) {
  // The index first: most paths are no system input, and their texts stay
  // unread.
  if (!tables.is_system_input(id)) return false;
  const std::string_view path = tables.path(id);
  const auto separator = path.find("::");
  return separator != std::string_view::npos && separator == scope_path.size() && path.starts_with(scope_path);
}

// Up to eight bytes of `text` from `at` on, the first the most significant
// and missing ones zero: a smaller key means a byte-wise smaller text, an
// equal key says nothing.
std::uint64_t sort_key(std::string_view text, std::size_t at) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t byte = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    key = key << 8 | byte;
  }
  return key;
}

KestavoError invalid_query(std::string_view query_path, std::string reason) {
  return KestavoError::InvalidJacobianQuery(std::string(query_path), std::move(reason));
}

std::string quoted_reason(std::string_view head, std::string_view path, std::string_view tail = {}) {
  return std::string(head).append(quoted(path)).append(tail);
}

}  // namespace

JacobianTables::JacobianTables(CompileContext& ctx) : ctx_(ctx) {
  // A path whose first port in `collect_signals` order is a system input;
  // paths added later are no port's.
  system_input_.assign(ctx_.paths.size(), false);
  for (const CtxSystem& system : ctx_.systems) {
    for (std::uint32_t p = system.first_input; p < system.first_input + system.input_count; ++p) {
      const PathId id = ctx_.ports[p].stored;
      if (CompileContext::at(ctx_.collected_port, id) == p) system_input_[id] = true;
    }
  }
  // Written straight into tables by path id, later entries replacing
  // earlier ones; a path added meanwhile (an end no port declares, so that
  // every driven path has its entry; a source before its destination)
  // widens them.
  driver_.assign(ctx_.paths.size(), kNoIndex);
  for (const CtxConnection& c : ctx_.connections) {
    const PathId src = c.src != kNoIndex ? c.src : ctx_.paths.intern(c.ir->src);
    const PathId dst = c.dst != kNoIndex ? c.dst : ctx_.paths.intern(c.ir->dst);
    if (dst >= driver_.size()) driver_.resize(ctx_.paths.size(), kNoIndex);
    driver_[dst] = src;
  }
  // An output expression's path is its declared output's structural path
  // (both in key order, walked side by side); one without is looked up.
  source_.assign(ctx_.paths.size(), nullptr);
  for (const CtxBlock& block : ctx_.blocks) {
    std::uint32_t port = block.first_port;
    const std::uint32_t end = block.first_port + block.port_count;
    while (port < end && ctx_.ports[port].section != PortSection::Output) ++port;
    for (const auto& [name, expr] : block.ir->output_exprs) {
      while (port < end && ctx_.ports[port].section == PortSection::Output && *ctx_.ports[port].key < name) ++port;
      const bool declared =
          port < end && ctx_.ports[port].section == PortSection::Output && *ctx_.ports[port].key == name;
      const PathId id = declared ? ctx_.ports[port].structural : ctx_.paths.intern_port(block.key, name);
      if (id >= source_.size()) source_.resize(ctx_.paths.size(), nullptr);
      source_[id] = &expr;
    }
    if (block.ir->jacobian) requests_.push_back(&*block.ir->jacobian);
  }
}

PathId JacobianTables::id(std::string_view path) { return ctx_.paths.intern(path); }

JacobianTables::Memo& JacobianTables::fresh_memo(PathId id) {
  if (id >= memo_.size()) memo_.resize(ctx_.paths.size());
  Memo& memo = memo_[id];
  if (memo.stamp >> Memo::kFlagBits != epoch_) memo = Memo{.stamp = epoch_ << Memo::kFlagBits};
  return memo;
}

std::uint32_t JacobianTables::next_epoch() {
  // Epochs share their word with the flags; when they run out, every memo
  // is cleared and they start again.
  if (epoch_ == UINT32_MAX >> Memo::kFlagBits) {
    std::fill(memo_.begin(), memo_.end(), Memo{});
    epoch_ = 0;
  }
  return ++epoch_;
}

PathId JacobianTables::id_near(PathId output, std::string_view path) {
  // A block with few ports: their paths sit side by side in the arena.
  constexpr std::uint32_t kScannedPorts = 16;
  const std::uint32_t port = output < ctx_.structural_port.size() ? ctx_.structural_port[output] : kNoIndex;
  if (port != kNoIndex && ctx_.ports[port].decl != nullptr) {
    const CtxBlock& block = ctx_.blocks[ctx_.ports[port].owner];
    if (block.port_count <= kScannedPorts) {
      for (std::uint32_t p = block.first_port; p < block.first_port + block.port_count; ++p)
        if (path == ctx_.path(ctx_.ports[p].stored)) return ctx_.ports[p].stored;
    }
  }
  return id(path);
}

const CtxPort* JacobianTables::signal(PathId id) const {
  const std::uint32_t port = id < ctx_.collected_port.size() ? ctx_.collected_port[id] : kNoIndex;
  return port == kNoIndex ? nullptr : &ctx_.ports[port];
}

SignalKind JacobianTables::kind(const CtxPort& port) {
  switch (port.section) {
    case PortSection::SystemInput:
      return SignalKind::SystemInput;
    case PortSection::SystemOutput:
      return SignalKind::SystemOutput;
    case PortSection::Input:
      return SignalKind::Input;
    case PortSection::Output:
      return SignalKind::Output;
    case PortSection::State:
      return SignalKind::State;
    case PortSection::DiscreteState:
      return SignalKind::DState;
    case PortSection::Param:
      return SignalKind::Param;
  }
  return SignalKind::Input;
}

const std::optional<Manifold>& JacobianTables::manifold(const CtxPort& port) {
  return port.system_port != nullptr ? port.system_port->manifold : port.decl->manifold;
}

Result<ExprNode> JacobianTables::signal_node(PathId id) const {
  const CtxPort* port = signal(id);
  if (port == nullptr) {
    const std::string_view text = path(id);
    return fail(invalid_query(text, quoted_reason("unknown physical signal ", text, " while expanding output")));
  }
  // Texts copied straight from the port's fields into the node.
  const PortFields& fields = *port->fields;
  return ExprNode(ExprNode::SignalView{.name = fields.name,
                                       .path = fields.path,
                                       .signal_kind = kind(*port),
                                       .dim = fields.dim,
                                       .dtype = fields.dtype,
                                       .unit = fields.unit(),
                                       .description = fields.description(),
                                       .expr = nullptr,
                                       .expr_id = std::nullopt});
}

QueryBlockIndex::QueryBlockIndex(SystemIr& system) {
  using Range = std::pair<SystemIrMap::iterator, SystemIrMap::iterator>;
  auto visit = [this](SystemIr& current) {
    for (auto& [key, block] : current.blocks) {
      blocks_.try_emplace(std::string_view(key), QueryBlock{&block, &current.connections});
    }
  };
  visit(system);
  std::vector<Range> stack;
  if (!system.subsystems.empty()) stack.emplace_back(system.subsystems.begin(), system.subsystems.end());
  while (!stack.empty()) {
    Range& top = stack.back();
    if (top.first == top.second) {
      stack.pop_back();
      continue;
    }
    SystemIr& current = top.first->second;
    ++top.first;
    visit(current);
    if (!current.subsystems.empty()) stack.emplace_back(current.subsystems.begin(), current.subsystems.end());
  }
}

std::optional<QueryBlock> find_query_block(const QueryBlockIndex& index, std::string_view key) {
  const auto found = index.blocks_.find(key);
  if (found == index.blocks_.end()) return std::nullopt;
  return found->second;
}

// Every occurrence is walked, as a fresh expansion at each reference would;
// the memos above give each shared node, signal and output once.
struct Expander::Visitor {
  Expander& expander;
  std::optional<KestavoError> error;

  ExprVisit enter(const ExprNode& node) {
    Result<ExprVisit> visit = expander.start_node(node);
    if (visit) return *visit;
    error = std::move(visit).error();
    return ExprVisit::stop();
  }
  // A reference left is the innermost pending output's: known by its
  // address, without reading the node again (by now, deep in a chain, it
  // is long out of the cache).
  void leave(const ExprNode& node) {
    if (!expander.pending_.empty() && expander.pending_.back().origin == &node) {
      expander.finish_output();
    } else {
      expander.finish_node(node);
    }
  }
};

Expander::Expander(JacobianTables& tables, std::string_view wrt_source, std::string_view scope_path,
                   std::string_view wrt_path)
    : tables_(tables),
      epoch_(tables.next_epoch()),
      wrt_source_(tables.id(wrt_source)),
      scope_path_(scope_path),
      wrt_path_(tables.id(wrt_path)) {}

bool Expander::is_scope_input(PathId path) const { return kestavo::is_scope_input(tables_, scope_path_, path); }

std::vector<PathId> Expander::leaf_ids() const {
  if (leaves_.size() < 2) return leaves_;
  // Sorted by eight bytes of each path past the prefix they all share, the
  // texts read again only where those agree: most comparisons then stay in
  // one small array instead of reading paths all over the arena.
  std::size_t shared = tables_.path(leaves_.front()).size();
  for (const PathId id : leaves_) {
    const std::string_view first = tables_.path(leaves_.front()).substr(0, shared);
    const std::string_view path = tables_.path(id);
    shared = static_cast<std::size_t>(std::mismatch(first.begin(), first.end(), path.begin(), path.end()).first -
                                      first.begin());
  }
  struct Keyed {
    std::uint64_t key;
    PathId id;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(leaves_.size());
  for (const PathId id : leaves_) keyed.push_back(Keyed{sort_key(tables_.path(id), shared), id});
  std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return tables_.path(a.id) < tables_.path(b.id);
  });
  std::vector<PathId> ids;
  ids.reserve(keyed.size());
  for (const Keyed& k : keyed) ids.push_back(k.id);
  return ids;
}

Expander::LeafSet Expander::leaves() const {
  LeafSet paths;
  for (const PathId id : leaf_ids()) paths.push_back(tables_.path(id));
  return paths;
}

void Expander::add_leaf(PathId path) {
  JacobianTables::Memo& memo = tables_.memo(path);
  if (memo.has(JacobianTables::Memo::Leaf)) return;
  memo.set(JacobianTables::Memo::Leaf);
  leaves_.push_back(path);
}

Result<ExprNode> Expander::expand_signal(std::string_view path) {
  clear_walk();
  if (const ExprNode* source = KS_TRY(start_signal(tables_.id(path), nullptr))) {
    KS_TRY_VOID(walk(*source));
    finish_output();
  }
  return take_result();
}

Result<ExprNode> Expander::expand_node(const ExprNode& node) {
  clear_walk();
  roots_.push_back(node);
  KS_TRY_VOID(walk(roots_.back()));
  return take_result();
}

void Expander::clear_walk() {
  result_nodes_.clear();
  result_counts_.clear();
  for (const PathId path : visiting_) tables_.memo(path).clear(JacobianTables::Memo::Visiting);
  visiting_.clear();
  pending_.clear();
}

Result<void> Expander::walk(const ExprNode& root) {
  Visitor visitor{*this, std::nullopt};
  if (!walk_expr<ExprRepeats::Every>(root, visitor)) return fail(std::move(*visitor.error));
  return Ok{};
}

ExprNode Expander::take_result() {
  assert(result_nodes_.size() == 1);
  ExprNode result = std::move(result_nodes_.back());
  last_node_count_ = result_counts_.back();
  result_nodes_.clear();
  result_counts_.clear();
  return result;
}

namespace {

std::size_t node_slot(const void* key, std::size_t mask) {
  const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
  return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

const Expander::Counted* Expander::find_node(const void* key) const {
  if (key == nullptr || node_slots_.empty()) return nullptr;
  const std::size_t mask = node_slots_.size() - 1;
  for (std::size_t i = node_slot(key, mask);; i = (i + 1) & mask) {
    const NodeSlot& slot = node_slots_[i];
    if (slot.key == key) return &node_entries_[slot.entry].result;
    if (slot.key == nullptr) return nullptr;
  }
}

// The first expansion of a node stays; a later one is dropped.
void Expander::add_node(const ExprNode& node, const Counted& result) {
  const void* key = node.identity();
  if (key == nullptr || find_node(key) != nullptr) return;
  // At most half full, so probes stay short.
  if ((node_entries_.size() + 1) * 2 > node_slots_.size()) {
    std::vector<NodeSlot> slots(node_slots_.empty() ? 64 : node_slots_.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const NodeSlot& slot : node_slots_) {
      if (slot.key == nullptr) continue;
      std::size_t i = node_slot(slot.key, mask);
      while (slots[i].key != nullptr) i = (i + 1) & mask;
      slots[i] = slot;
    }
    node_slots_ = std::move(slots);
  }
  const std::size_t mask = node_slots_.size() - 1;
  std::size_t i = node_slot(key, mask);
  while (node_slots_[i].key != nullptr) i = (i + 1) & mask;
  node_slots_[i] = NodeSlot{key, static_cast<std::uint32_t>(node_entries_.size())};
  node_entries_.push_back(NodeEntry{node, result});
}

void Expander::push_result(Counted result) {
  result_nodes_.push_back(std::move(result.node));
  result_counts_.push_back(result.count);
}

void Expander::remember(const ExprNode* origin, const Counted& result) {
  if (origin != nullptr && origin->is_shared()) add_node(*origin, result);
}

void Expander::found(PathId path, const ExprNode* origin, Counted result) {
  JacobianTables::Memo& memo = tables_.memo(path);
  if (memo.signal == JacobianTables::Memo::kNone) {
    memo.signal = static_cast<std::uint32_t>(memos_.size());
    memos_.push_back(result);
  }
  remember(origin, result);
  push_result(std::move(result));
}

Result<Expander::Counted> Expander::wrt_leaf() {
  reached_wrt_ = true;
  add_leaf(wrt_path_);
  return Counted{KS_TRY(tables_.signal_node(wrt_path_)), 1};
}

// The end of the chain of connections that drives `path`: a path no
// connection drives, the wrt signal, or a system input of the scope system
// (checked only past the first step). Chains already walked are not walked
// again.
Result<PathId> Expander::resolve(PathId path) {
  PathId driver = tables_.driver(path);
  if (driver == kNoIndex) return path;
  if (const JacobianTables::Memo& memo = tables_.memo(path); memo.resolved != kNoIndex) return memo.resolved;

  // The chain walked is marked as seen until it ends, whatever the outcome.
  walked_.assign(1, path);
  tables_.memo(path).set(JacobianTables::Memo::Seen);
  PathId current = path;
  while (driver != kNoIndex) {
    current = driver;
    if (current == wrt_path_ || is_scope_input(current)) break;
    JacobianTables::Memo& memo = tables_.memo(current);
    if (memo.resolved != kNoIndex) {
      current = memo.resolved;
      break;
    }
    if (memo.has(JacobianTables::Memo::Seen)) {
      for (const PathId step : walked_) tables_.memo(step).clear(JacobianTables::Memo::Seen);
      const std::string_view text = tables_.path(path);
      return fail(invalid_query(text, quoted_reason("connection cycle while resolving ", text)));
    }
    memo.set(JacobianTables::Memo::Seen);
    walked_.push_back(current);
    driver = tables_.driver(current);
  }
  for (const PathId step : walked_) {
    JacobianTables::Memo& memo = tables_.memo(step);
    memo.clear(JacobianTables::Memo::Seen);
    if (memo.resolved == kNoIndex) memo.resolved = current;
  }
  return current;
}

// The expansion of `path` pushed on the result stack, or, for an output not
// expanded yet, its expression to walk (the output then stays pending).
Result<const ExprNode*> Expander::start_signal(PathId path, const ExprNode* origin) {
  if (const JacobianTables::Memo& memo = tables_.memo(path); memo.signal != JacobianTables::Memo::kNone) {
    const Counted& known = memos_[memo.signal];
    remember(origin, known);
    push_result(known);
    return nullptr;
  }
  if (path == wrt_path_ || path == wrt_source_) {
    found(path, origin, KS_TRY(wrt_leaf()));
    return nullptr;
  }
  const PathId resolved = KS_TRY(resolve(path));
  if (resolved == wrt_path_ || resolved == wrt_source_) {
    found(path, origin, KS_TRY(wrt_leaf()));
    return nullptr;
  }
  if (const ExprNode* source = tables_.source(resolved)) {
    JacobianTables::Memo& memo = tables_.memo(resolved);
    if (memo.output != JacobianTables::Memo::kNone) {
      found(path, origin, memos_[memo.output]);
      return nullptr;
    }
    if (memo.has(JacobianTables::Memo::Visiting)) {
      return fail(invalid_query(tables_.path(resolved), "cyclic output expression dependency"));
    }
    memo.set(JacobianTables::Memo::Visiting);
    visiting_.push_back(resolved);
    pending_.push_back(PendingOutput{origin, path, resolved, source->identity()});
    return source;
  }
  add_leaf(resolved);
  found(path, origin, Counted{KS_TRY(tables_.signal_node(resolved)), 1});
  return nullptr;
}

PathId Expander::signal_id(std::string_view path) {
  // Within an output's expression, the innermost pending output is its own.
  return pending_.empty() ? tables_.id(path) : tables_.id_near(pending_.back().output_path, path);
}

Result<ExprVisit> Expander::start_node(const ExprNode& node) {
  // Only shared nodes are remembered, and the entry's own handle keeps a
  // remembered one shared: a node held once is new, without a probe.
  if (const Counted* known = node.is_shared() ? find_node(node.identity()) : nullptr) {
    push_result(*known);
    return ExprVisit::skip();
  }
  if (node.kind() == ExprNode::Kind::Signal) {
    const ExprNode::SignalView signal = node.as_signal();
    if (!is_computed(signal.signal_kind)) {
      const ExprNode* source = KS_TRY(start_signal(signal_id(signal.path), &node));
      return source ? ExprVisit::into(*source) : ExprVisit::skip();
    }
    if (signal.expr) return ExprVisit::descend();
  } else if (node.is_expr()) {
    return ExprVisit::descend();
  } else if (may_have_children(node.kind())) {
    return ExprVisit::descend();
  }
  Counted result{node, 1};
  remember(&node, result);
  push_result(std::move(result));
  return ExprVisit::skip();
}

// Children come back in walk order: arguments, then keyword arguments in key
// order; items; a signal's expression.
void Expander::finish_node(const ExprNode& node) {
  std::size_t children = 1;
  if (node.is_expr()) {
    const ExprNode::ExprView expr = node.as_expr();
    children = expr.args.size() + expr.kwargs.size();
  } else if (const ExprNode::List* list = node.if_list()) {
    children = list->items.size();
  }
  assert(result_nodes_.size() >= children);
  const std::size_t first = result_nodes_.size() - children;
  std::uint64_t count = 1;
  for (std::size_t i = first; i < result_counts_.size(); ++i) count = saturating_add(count, result_counts_[i]);
  // The children's expansions side by side, as a new node's arguments.
  const std::span<const ExprNode> expanded(result_nodes_.data() + first, children);

  // A new node only where a child changed; otherwise the node stands as is.
  auto changed = [&](const ExprNode& original, std::size_t i) {
    return original.identity() != expanded[i].identity();
  };
  bool any_changed = false;
  ExprNode rebuilt = node;
  switch (node.kind()) {
    case ExprNode::Kind::List: {
      const auto& items = node.as_list().items;
      for (std::size_t i = 0; i < items.size() && !any_changed; ++i) any_changed = changed(items[i], i);
      if (any_changed) {
        ExprNode::List list;
        list.items.assign(std::make_move_iterator(result_nodes_.begin() + static_cast<std::ptrdiff_t>(first)),
                          std::make_move_iterator(result_nodes_.end()));
        rebuilt = ExprNode(std::move(list));
      }
      break;
    }
    case ExprNode::Kind::Expr: {
      const ExprNode::ExprView expr = node.as_expr();
      std::size_t i = 0;
      for (const ExprNode& arg : expr.args) any_changed = any_changed || changed(arg, i++);
      for (const auto& [name, value] : expr.kwargs) any_changed = any_changed || changed(value, i++);
      if (any_changed) {
        // The fields borrowed from the node; only the children are new.
        ExprNode::Kwargs kwargs;
        kwargs.reserve(expr.kwargs.size());
        std::size_t next = expr.args.size();
        for (const auto& [name, value] : expr.kwargs) kwargs.try_emplace(name, expanded[next++]);
        rebuilt = ExprNode(ExprNode::ExprParts{.op = expr.op,
                                               .args = expanded.first(expr.args.size()),
                                               .kwargs = kwargs.empty() ? nullptr : &kwargs,
                                               .shape = expr.shape,
                                               .dtype = expr.dtype,
                                               .expr_id = expr.expr_id});
      }
      break;
    }
    case ExprNode::Kind::Signal: {
      ExprNode::SignalView signal = node.as_signal();
      any_changed = changed(*signal.expr, 0);
      if (any_changed) {
        signal.expr = &expanded[0];
        rebuilt = ExprNode(signal);
      }
      break;
    }
    case ExprNode::Kind::Index:
    case ExprNode::Kind::Literal:
    case ExprNode::Kind::Resource:
      break;
  }
  result_nodes_.resize(first);
  result_counts_.resize(first);
  Counted result{std::move(rebuilt), count};
  remember(&node, result);
  push_result(std::move(result));
}

void Expander::finish_output() {
  const PendingOutput output = pending_.back();
  pending_.pop_back();
  // The walk comes back up the chain of pending outputs: the root record of
  // the expression left a few outputs further up is prefetched now, its
  // first two lines.
  constexpr std::size_t kAhead = kPrefetchPendingOutputsAhead;
  if (pending_.size() >= kAhead) {
    const char* root = static_cast<const char*>(pending_[pending_.size() - kAhead].root);
    prefetch(root);
    prefetch(root + 48);
  }
  const Counted result{result_nodes_.back(), result_counts_.back()};
  std::uint32_t slot = 0;
  {
    JacobianTables::Memo& memo = tables_.memo(output.output_path);
    memo.clear(JacobianTables::Memo::Visiting);
    if (memo.output == JacobianTables::Memo::kNone) {
      memo.output = static_cast<std::uint32_t>(memos_.size());
      memos_.push_back(result);
    }
    slot = memo.output;
  }
  JacobianTables::Memo& signal = tables_.memo(output.signal_path);
  if (signal.signal == JacobianTables::Memo::kNone) {
    signal.signal = slot;
  }
  remember(output.origin, result);
}

namespace {

// The end of the chain of connections upstream of a wrt system output.
Result<PathId> wrt_output_source(const JacobianRequestIr& request, JacobianTables& tables) {
  tables.next_epoch();
  PathId current = tables.id(request.wrt_path);
  for (PathId driver = tables.driver(current); driver != kNoIndex; driver = tables.driver(current)) {
    JacobianTables::Memo& memo = tables.memo(current);
    if (memo.has(JacobianTables::Memo::Seen)) {
      return fail(invalid_query(request.block_path,
                                quoted_reason("connection cycle while resolving wrt output ", request.wrt_path)));
    }
    memo.set(JacobianTables::Memo::Seen);
    current = driver;
  }
  return current;
}

// The source that feeds the port of a wrt leaf that is a block input.
Result<PathId> wrt_input_source(const JacobianRequestIr& request, PathId leaf, JacobianTables& tables) {
  tables.next_epoch();
  PathId current = leaf;
  for (PathId driver = tables.driver(current); driver != kNoIndex; driver = tables.driver(current)) {
    JacobianTables::Memo& memo = tables.memo(current);
    if (memo.has(JacobianTables::Memo::Seen)) {
      return fail(invalid_query(request.block_path,
                                quoted_reason("connection cycle while routing Jacobian wrt leaf ", tables.path(leaf))));
    }
    memo.set(JacobianTables::Memo::Seen);
    current = driver;
    if (is_scope_input(tables, request.scope_path, current)) break;
  }
  return current;
}

KestavoError unknown_leaf(const JacobianRequestIr& request, std::string_view leaf) {
  return invalid_query(request.block_path, quoted_reason("unknown expanded leaf ", leaf));
}

bool is_held(SignalKind kind) {
  return kind == SignalKind::State || kind == SignalKind::DState || kind == SignalKind::Param;
}

Result<JacobianPlan> prepare_plan(const JacobianRequestIr& request, JacobianTables& tables) {
  PathId wrt_source = tables.id(request.wrt_path);
  if (const CtxPort* wrt = tables.signal(wrt_source); wrt && wrt->section == PortSection::SystemOutput) {
    wrt_source = KS_TRY(wrt_output_source(request, tables));
  }
  Expander expander(tables, tables.path(wrt_source), request.scope_path, request.wrt_path);
  ExprNode expression = KS_TRY(expander.expand_signal(request.output_path));
  if (!expander.reached_wrt()) {
    return fail(KestavoError::JacobianNoDependency(request.block_path, request.output_path, request.wrt_path));
  }
  if (expander.last_node_count() > kMaxExpandedJacobianNodes) {
    return fail(invalid_query(request.block_path, "expanded output expression exceeds " +
                                                      std::to_string(kMaxExpandedJacobianNodes) + " nodes"));
  }

  JacobianPlan plan{request, std::move(expression), {}};
  const std::vector<PathId> leaves = expander.leaf_ids();
  plan.leaf_inputs.reserve(leaves.size());
  std::uint64_t number = 0;
  for (const PathId id : leaves) {
    const std::string_view leaf = tables.path(id);
    const CtxPort* port = tables.signal(id);
    if (port == nullptr) return fail(unknown_leaf(request, leaf));
    std::string name;
    if (is_held(JacobianTables::kind(*port))) {
      // Read from the block's own state; no port.
    } else if (leaf == request.wrt_path) {
      name = "wrt";
    } else {
      name = "leaf_" + std::to_string(number);
    }
    plan.leaf_inputs.emplace_back(std::string(leaf), std::move(name));
    ++number;
  }
  return plan;
}

// Expands every request of the tables' context and makes, for each named
// leaf, its input port and feeding connection ready for the request's
// block, which `holder(block path)` numbers (nullopt when there is none):
// nothing of the description changes here. The plans come stably sorted by
// block path.
Result<std::vector<JacobianPlan>> expand_queries(
    CompileContext& ctx, const std::function<std::optional<std::uint32_t>(std::string_view)>& holder,
    std::vector<LeafInput>& leaves) {
  JacobianTables tables(ctx);
  std::vector<JacobianPlan> plans;
  plans.reserve(tables.requests().size());
  {
    // The expanded trees' nodes packed side by side, as later passes read
    // them, rather than one allocation each.
    ExprNodeSlab slab;
    for (const JacobianRequestIr* request : tables.requests()) plans.push_back(KS_TRY(prepare_plan(*request, tables)));
  }

  for (const JacobianPlan& plan : plans) {
    const JacobianRequestIr& request = plan.request;
    const std::optional<std::uint32_t> block = holder(request.block_path);
    if (!block) return fail(invalid_query(request.block_path, "synthetic Jacobian block is missing"));
    for (const auto& [leaf, name] : plan.leaf_inputs) {
      if (name.empty()) continue;
      const PathId leaf_id = tables.id(leaf);
      const CtxPort* port = tables.signal(leaf_id);
      if (port == nullptr) return fail(unknown_leaf(request, leaf));
      const PortFields& fields = *port->fields;
      std::string port_path = make_port_path(request.block_path, name);

      PortDecl decl{.port = {.name = name,
                             .path = port_path,
                             .dim = fields.dim,
                             .dtype = fields.dtype,
                             .texts = PortTexts{.description = "Expanded Jacobian dependency: " + leaf,
                                                .unit = fields.unit()}},
                    .kind = SignalKind::Input,
                    .manifold = JacobianTables::manifold(*port)};

      std::string source = leaf;
      if (leaf == request.wrt_path && port->section == PortSection::Input) {
        source = tables.path(KS_TRY(wrt_input_source(request, leaf_id, tables)));
      }

      leaves.push_back(LeafInput{*block, PortDeclMap::make_node(name, std::move(decl)),
                                 ConnectionIr{std::move(source), std::move(port_path)}});
    }
  }

  std::stable_sort(plans.begin(), plans.end(), [](const JacobianPlan& a, const JacobianPlan& b) {
    return a.request.block_path < b.request.block_path;
  });
  return plans;
}

}  // namespace

Result<std::vector<JacobianPlan>> prepare_jacobian_queries(SystemIr& system, CompileContext& ctx) {
  std::optional<QueryBlockIndex> blocks;
  std::vector<QueryBlock> holders;
  const auto holder = [&](std::string_view block_path) -> std::optional<std::uint32_t> {
    if (!blocks) blocks.emplace(system);
    const std::optional<QueryBlock> found = find_query_block(*blocks, block_path);
    if (!found) return std::nullopt;
    holders.push_back(*found);
    return static_cast<std::uint32_t>(holders.size() - 1);
  };
  std::vector<LeafInput> leaves;
  std::vector<JacobianPlan> plans = KS_TRY(expand_queries(ctx, holder, leaves));

  // Room for every new connection first; from here on nothing allocates
  // (unless a block's inputs outgrow a flat map), so the description
  // changes completely or not at all.
  std::unordered_map<std::vector<ConnectionIr>*, std::size_t> added;
  for (const LeafInput& leaf : leaves) ++added[holders[leaf.holder].connections];
  for (const auto& [list, count] : added) list->reserve(list->size() + count);
  std::unordered_map<PortDeclMap*, std::size_t> inputs_added;
  for (const LeafInput& leaf : leaves) ++inputs_added[&holders[leaf.holder].block->inputs];
  for (const auto& [inputs, count] : inputs_added) inputs->reserve(inputs->size() + count);

  for (LeafInput& leaf : leaves) {
    auto inserted = holders[leaf.holder].block->inputs.insert(std::move(leaf.port));
    if (!inserted.inserted) inserted.position->second = std::move(inserted.node.mapped());
  }
  for (LeafInput& leaf : leaves) holders[leaf.holder].connections->push_back(std::move(leaf.feed));
  return plans;
}

Result<std::vector<JacobianPlan>> prepare_jacobian_queries(CompileContext& ctx) {
  // The first block met under each requested key holds its leaves, as the
  // description's own search finds it. Where every key is met once, that
  // is the block of the key in `blocks_by_key`, found by bisection without
  // reading every block's key.
  std::unordered_map<std::string_view, std::uint32_t> first;
  const bool keys_unique = ctx.blocks_by_key.size() == ctx.blocks.size();
  if (!keys_unique) {
    for (const CtxBlock& block : ctx.blocks)
      if (block.ir->jacobian) first.emplace(block.ir->jacobian->block_path, kNoIndex);
    for (std::uint32_t b = 0; b < ctx.blocks.size(); ++b) {
      const auto found = first.find(ctx.blocks[b].key);
      if (found != first.end() && found->second == kNoIndex) found->second = b;
    }
  }
  const auto holder = [&](std::string_view block_path) -> std::optional<std::uint32_t> {
    if (keys_unique) {
      const auto found = std::lower_bound(
          ctx.blocks_by_key.begin(), ctx.blocks_by_key.end(), block_path,
          [&ctx](std::uint32_t b, std::string_view key) { return ctx.blocks[b].key < key; });
      if (found == ctx.blocks_by_key.end() || ctx.blocks[*found].key != block_path) return std::nullopt;
      return *found;
    }
    const auto found = first.find(block_path);
    if (found == first.end() || found->second == kNoIndex) return std::nullopt;
    return found->second;
  };
  std::vector<LeafInput> leaves;
  std::vector<JacobianPlan> plans = KS_TRY(expand_queries(ctx, holder, leaves));
  add_leaf_inputs(ctx, std::move(leaves));
  return plans;
}

}  // namespace kestavo
