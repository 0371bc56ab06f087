#include "compiler/jacobian.hpp"

#include <algorithm>
#include <cassert>
#include <functional>
#include <limits>
#include <utility>

#include "ir/expr_walk.hpp"
#include "model/path.hpp"

namespace kestavo {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

bool is_physical(SignalKind kind) {
  switch (kind) {
    case SignalKind::Input:
    case SignalKind::State:
    case SignalKind::DState:
    case SignalKind::Param:
    case SignalKind::Output:
    case SignalKind::SystemInput:
    case SignalKind::SystemOutput:
      return true;
    case SignalKind::Expr:
    case SignalKind::Const:
      return false;
  }
  return false;
}

// A system input of the scope system itself: indexed as a system input, with
// the scope path right before the first "::".
bool is_scope_input(const JacobianTables& tables, std::string_view scope_path, PathId id) {
  const std::string_view path = tables.path(id);
  const auto separator = path.find("::");
  if (separator == std::string_view::npos || separator != scope_path.size() || !path.starts_with(scope_path)) {
    return false;
  }
  return tables.is_system_input(id);
}

KestavoError invalid_query(std::string_view query_path, std::string reason) {
  return KestavoError::InvalidJacobianQuery(std::string(query_path), std::move(reason));
}

std::string quoted_reason(std::string_view head, std::string_view path, std::string_view tail = {}) {
  std::string reason;
  reason.reserve(head.size() + path.size() + tail.size() + 2);
  reason.append(head).append("'").append(path).append("'").append(tail);
  return reason;
}

}  // namespace

JacobianTables::JacobianTables(CompileContext& ctx) : ctx_(ctx) {
  // Connection ends no port declares get ids too, so that every driven path
  // has its entry.
  std::vector<std::pair<PathId, PathId>> drives;
  drives.reserve(ctx_.connections.size());
  for (const CtxConnection& c : ctx_.connections) {
    drives.emplace_back(c.dst != kNoIndex ? c.dst : ctx_.paths.intern(c.ir->dst),
                        c.src != kNoIndex ? c.src : ctx_.paths.intern(c.ir->src));
  }
  // An output expression's path is its declared output's structural path
  // (both in key order, walked side by side); one without is looked up.
  std::vector<std::pair<PathId, const ExprNode*>> outputs;
  for (const CtxBlock& block : ctx_.blocks) {
    std::uint32_t port = block.first_port;
    const std::uint32_t end = block.first_port + block.port_count;
    while (port < end && ctx_.ports[port].section != PortSection::Output) ++port;
    for (const auto& [name, expr] : block.ir->output_exprs) {
      while (port < end && ctx_.ports[port].section == PortSection::Output && *ctx_.ports[port].key < name) ++port;
      const bool declared =
          port < end && ctx_.ports[port].section == PortSection::Output && *ctx_.ports[port].key == name;
      outputs.emplace_back(declared ? ctx_.ports[port].structural : ctx_.paths.intern_port(block.key, name), &expr);
    }
    if (block.ir->jacobian) requests_.push_back(&*block.ir->jacobian);
  }
  driver_.assign(ctx_.paths.size(), kNoIndex);
  for (const auto& [dst, src] : drives) driver_[dst] = src;
  source_.assign(ctx_.paths.size(), nullptr);
  for (const auto& [id, expr] : outputs) source_[id] = expr;
}

PathId JacobianTables::id(std::string_view path) { return ctx_.paths.intern(path); }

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
  const PortFields& fields = *port->fields;
  ExprNode::Signal signal;
  signal.name = fields.name;
  signal.path = fields.path;
  signal.signal_kind = kind(*port);
  signal.dim = fields.dim;
  signal.dtype = fields.dtype;
  signal.unit = fields.unit();
  signal.description = fields.description();
  return ExprNode(std::move(signal));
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
  void leave(const ExprNode& node) {
    if (node.is_signal() && is_physical(node.as_signal().signal_kind)) {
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
  std::vector<PathId> ids = leaves_;
  std::sort(ids.begin(), ids.end(), [this](PathId a, PathId b) { return tables_.path(a) < tables_.path(b); });
  return ids;
}

Expander::LeafSet Expander::leaves() const {
  LeafSet paths;
  for (const PathId id : leaf_ids()) paths.push_back(tables_.path(id));
  return paths;
}

void Expander::add_leaf(PathId path) {
  JacobianTables::Memo& memo = tables_.memo(path);
  if (memo.leaf_epoch == epoch_) return;
  memo.leaf_epoch = epoch_;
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
  results_.clear();
  for (const PathId path : visiting_) tables_.memo(path).visiting_epoch = 0;
  visiting_.clear();
  pending_.clear();
}

Result<void> Expander::walk(const ExprNode& root) {
  Visitor visitor{*this, std::nullopt};
  if (!walk_expr<ExprRepeats::Every>(root, visitor)) return fail(std::move(*visitor.error));
  return Ok{};
}

ExprNode Expander::take_result() {
  assert(results_.size() == 1);
  Counted result = std::move(results_.back());
  results_.clear();
  last_node_count_ = result.count;
  return std::move(result.node);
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

void Expander::remember(const ExprNode* origin, const Counted& result) {
  if (origin != nullptr && origin->is_shared()) add_node(*origin, result);
}

void Expander::found(PathId path, const ExprNode* origin, Counted result) {
  JacobianTables::Memo& memo = tables_.memo(path);
  if (memo.signal_epoch != epoch_) {
    memo.signal_epoch = epoch_;
    memo.signal = static_cast<std::uint32_t>(memos_.size());
    memos_.push_back(result);
  }
  remember(origin, result);
  results_.push_back(std::move(result));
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
  if (const JacobianTables::Memo& memo = tables_.memo(path); memo.resolved_epoch == epoch_) return memo.resolved;

  // Marks of the chain being walked, taken off again whatever the outcome.
  std::vector<PathId> walked{path};
  struct Forget {
    JacobianTables& tables;
    const std::vector<PathId>& walked;
    ~Forget() {
      for (const PathId step : walked) tables.memo(step).seen_epoch = 0;
    }
  } forget{tables_, walked};
  tables_.memo(path).seen_epoch = epoch_;
  PathId current = path;
  while (driver != kNoIndex) {
    current = driver;
    if (current == wrt_path_ || is_scope_input(current)) break;
    JacobianTables::Memo& memo = tables_.memo(current);
    if (memo.resolved_epoch == epoch_) {
      current = memo.resolved;
      break;
    }
    if (memo.seen_epoch == epoch_) {
      const std::string_view text = tables_.path(path);
      return fail(invalid_query(text, quoted_reason("connection cycle while resolving ", text)));
    }
    memo.seen_epoch = epoch_;
    walked.push_back(current);
    driver = tables_.driver(current);
  }
  for (const PathId step : walked) {
    JacobianTables::Memo& memo = tables_.memo(step);
    if (memo.resolved_epoch != epoch_) {
      memo.resolved_epoch = epoch_;
      memo.resolved = current;
    }
  }
  return current;
}

// The expansion of `path` pushed on the result stack, or, for an output not
// expanded yet, its expression to walk (the output then stays pending).
Result<const ExprNode*> Expander::start_signal(PathId path, const ExprNode* origin) {
  if (const JacobianTables::Memo& memo = tables_.memo(path); memo.signal_epoch == epoch_) {
    const Counted& known = memos_[memo.signal];
    remember(origin, known);
    results_.push_back(known);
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
    if (memo.output_epoch == epoch_) {
      found(path, origin, memos_[memo.output]);
      return nullptr;
    }
    if (memo.visiting_epoch == epoch_) {
      return fail(invalid_query(tables_.path(resolved), "cyclic output expression dependency"));
    }
    memo.visiting_epoch = epoch_;
    visiting_.push_back(resolved);
    pending_.push_back(PendingOutput{origin, path, resolved});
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
  if (const Counted* known = find_node(node.identity())) {
    results_.push_back(*known);
    return ExprVisit::skip();
  }
  if (node.kind() == ExprNode::Kind::Signal) {
    const ExprNode::SignalView signal = node.as_signal();
    if (is_physical(signal.signal_kind)) {
      const ExprNode* source = KS_TRY(start_signal(signal_id(signal.path), &node));
      return source ? ExprVisit::into(*source) : ExprVisit::skip();
    }
    if (signal.expr) return ExprVisit::descend();
  } else if (may_have_children(node.kind())) {
    return ExprVisit::descend();
  }
  Counted result{node, 1};
  remember(&node, result);
  results_.push_back(std::move(result));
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
  assert(results_.size() >= children);
  const std::size_t first = results_.size() - children;
  std::uint64_t count = 1;
  for (std::size_t i = first; i < results_.size(); ++i) count = saturating_add(count, results_[i].count);

  // A new node only where a child changed; otherwise the node stands as is.
  auto changed = [&](const ExprNode& original, std::size_t i) {
    return original.identity() != results_[first + i].node.identity();
  };
  bool any_changed = false;
  ExprNode rebuilt = node;
  switch (node.kind()) {
    case ExprNode::Kind::List: {
      const auto& items = node.as_list().items;
      for (std::size_t i = 0; i < items.size() && !any_changed; ++i) any_changed = changed(items[i], i);
      if (any_changed) {
        ExprNode::List list;
        list.items.reserve(children);
        for (std::size_t i = first; i < results_.size(); ++i) list.items.push_back(std::move(results_[i].node));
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
        ExprNode::Expr copy;
        copy.op = expr.op;
        copy.shape = expr.shape;
        copy.dtype = expr.dtype;
        copy.expr_id = expr.expr_id;
        copy.args.reserve(expr.args.size());
        std::size_t next = first;
        for (std::size_t a = 0; a < expr.args.size(); ++a) copy.args.push_back(std::move(results_[next++].node));
        for (const auto& [name, value] : expr.kwargs) {
          copy.kwargs.emplace_hint(copy.kwargs.end(), name, std::move(results_[next++].node));
        }
        rebuilt = ExprNode(std::move(copy));
      }
      break;
    }
    case ExprNode::Kind::Signal: {
      const ExprNode::SignalView signal = node.as_signal();
      any_changed = changed(*signal.expr, 0);
      if (any_changed) {
        auto copy = static_cast<ExprNode::Signal>(signal);
        copy.expr = std::move(results_[first].node);
        rebuilt = ExprNode(std::move(copy));
      }
      break;
    }
    case ExprNode::Kind::Index:
    case ExprNode::Kind::Literal:
    case ExprNode::Kind::Resource:
      break;
  }
  results_.resize(first);
  Counted result{std::move(rebuilt), count};
  remember(&node, result);
  results_.push_back(std::move(result));
}

void Expander::finish_output() {
  const PendingOutput output = pending_.back();
  pending_.pop_back();
  const Counted& result = results_.back();
  std::uint32_t slot = 0;
  {
    JacobianTables::Memo& memo = tables_.memo(output.output_path);
    memo.visiting_epoch = 0;
    if (memo.output_epoch != epoch_) {
      memo.output_epoch = epoch_;
      memo.output = static_cast<std::uint32_t>(memos_.size());
      memos_.push_back(result);
    }
    slot = memo.output;
  }
  JacobianTables::Memo& signal = tables_.memo(output.signal_path);
  if (signal.signal_epoch != epoch_) {
    signal.signal_epoch = epoch_;
    signal.signal = slot;
  }
  remember(output.origin, result);
}

namespace {

// The end of the chain of connections upstream of a wrt system output.
Result<PathId> wrt_output_source(const JacobianRequestIr& request, JacobianTables& tables, std::uint32_t epoch) {
  PathId current = tables.id(request.wrt_path);
  for (PathId driver = tables.driver(current); driver != kNoIndex; driver = tables.driver(current)) {
    JacobianTables::Memo& memo = tables.memo(current);
    if (memo.seen_epoch == epoch) {
      return fail(invalid_query(request.block_path,
                                quoted_reason("connection cycle while resolving wrt output ", request.wrt_path)));
    }
    memo.seen_epoch = epoch;
    current = driver;
  }
  return current;
}

// The source that feeds the port of a wrt leaf that is a block input.
Result<PathId> wrt_input_source(const JacobianRequestIr& request, PathId leaf, JacobianTables& tables) {
  const std::uint32_t epoch = tables.next_epoch();
  PathId current = leaf;
  for (PathId driver = tables.driver(current); driver != kNoIndex; driver = tables.driver(current)) {
    JacobianTables::Memo& memo = tables.memo(current);
    if (memo.seen_epoch == epoch) {
      return fail(invalid_query(request.block_path,
                                quoted_reason("connection cycle while routing Jacobian wrt leaf ", tables.path(leaf))));
    }
    memo.seen_epoch = epoch;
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
    wrt_source = KS_TRY(wrt_output_source(request, tables, tables.next_epoch()));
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
  for (const JacobianRequestIr* request : tables.requests()) plans.push_back(KS_TRY(prepare_plan(*request, tables)));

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
                             .texts = PortTexts{.unit = fields.unit(),
                                                .description = "Expanded Jacobian dependency: " + leaf}},
                    .kind = SignalKind::Input,
                    .manifold = JacobianTables::manifold(*port)};

      std::string source = leaf;
      if (leaf == request.wrt_path && port->section == PortSection::Input) {
        source = tables.path(KS_TRY(wrt_input_source(request, leaf_id, tables)));
      }

      PortDeclMap holder_map;
      auto node = holder_map.extract(holder_map.emplace(name, std::move(decl)).first);
      leaves.push_back(LeafInput{*block, std::move(node), ConnectionIr{std::move(source), std::move(port_path)}});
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
  for (const auto& [inputs, count] : inputs_added) inputs->reserve_more(count);

  for (LeafInput& leaf : leaves) {
    auto inserted = holders[leaf.holder].block->inputs.insert(std::move(leaf.port));
    if (!inserted.inserted) inserted.position->second = std::move(inserted.node.mapped());
  }
  for (LeafInput& leaf : leaves) holders[leaf.holder].connections->push_back(std::move(leaf.feed));
  return plans;
}

Result<std::vector<JacobianPlan>> prepare_jacobian_queries(CompileContext& ctx) {
  // The first block met under each requested key holds its leaves, as the
  // description's own search finds it.
  std::unordered_map<std::string_view, std::uint32_t> first;
  for (const CtxBlock& block : ctx.blocks)
    if (block.ir->jacobian) first.emplace(block.ir->jacobian->block_path, kNoIndex);
  for (std::uint32_t b = 0; b < ctx.blocks.size(); ++b) {
    const auto found = first.find(ctx.blocks[b].key);
    if (found != first.end() && found->second == kNoIndex) found->second = b;
  }
  const auto holder = [&first](std::string_view block_path) -> std::optional<std::uint32_t> {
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
