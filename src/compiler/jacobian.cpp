#include "compiler/jacobian.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include "ir/expr_walk.hpp"
#include "model/path.hpp"

namespace kestavo {

namespace {

using SeenPaths = std::unordered_set<std::string_view>;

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
bool is_scope_input(const IrSignalIndex::SignalMap& signals, std::string_view scope_path, std::string_view path) {
  const auto separator = path.find("::");
  if (separator == std::string_view::npos || separator != scope_path.size() || !path.starts_with(scope_path)) {
    return false;
  }
  const auto entry = signals.find(path);
  return entry != signals.end() && entry->second.kind == SignalKind::SystemInput;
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

ConnectionSourceMap make_connection_source_map(const SystemIr& system) {
  ConnectionSourceMap map;
  for (const ConnectionIr& connection : system.all_connections()) map.insert_or_assign(connection.dst, connection.src);
  return map;
}

void collect_query_sources(const SystemIr& system, QuerySourceMap& sources, std::vector<JacobianRequestIr>& requests) {
  QuerySourceMap found;
  std::vector<JacobianRequestIr> found_requests;
  for_each_system_depth_first(system, [&found, &found_requests](const SystemIr& current) {
    for (const auto& [key, block] : current.blocks) {
      for (const auto& [name, expr] : block.output_exprs) found.insert_or_assign(make_port_path(key, name), &expr);
      if (block.jacobian) found_requests.push_back(*block.jacobian);
    }
  });
  // Room first; then moving the entries over allocates nothing, so a failure
  // leaves the caller's containers as they were.
  sources.reserve(sources.size() + found.size());
  requests.reserve(requests.size() + found_requests.size());
  while (!found.empty()) {
    auto entry = sources.insert(found.extract(found.begin()));
    if (!entry.inserted) entry.position->second = entry.node.mapped();
  }
  for (JacobianRequestIr& request : found_requests) requests.push_back(std::move(request));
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

Expander::Expander(std::string wrt_source, const IrSignalIndex::SignalMap& signals,
                   const ConnectionSourceMap& connections, const QuerySourceMap& sources, std::string scope_path,
                   std::string wrt_path)
    : wrt_source_(std::move(wrt_source)),
      signals_(signals),
      connections_(connections),
      sources_(sources),
      scope_path_(std::move(scope_path)),
      wrt_path_(std::move(wrt_path)) {}

Result<ExprNode> Expander::signal_node(const IrSignalIndex::SignalMap& signals, std::string_view path) {
  const auto entry = signals.find(path);
  if (entry == signals.end()) {
    return fail(invalid_query(path, quoted_reason("unknown physical signal ", path, " while expanding output")));
  }
  const SignalMetadata& meta = entry->second;
  ExprNode::Signal signal;
  signal.name = meta.port.name;
  signal.path = meta.port.path;
  signal.signal_kind = meta.kind;
  signal.dim = meta.port.dim;
  signal.dtype = meta.port.dtype;
  signal.unit = meta.port.unit;
  signal.description = meta.port.description;
  return ExprNode(std::move(signal));
}

Result<ExprNode> Expander::expand_signal(std::string_view path) {
  results_.clear();
  visiting_.clear();
  pending_.clear();
  if (const ExprNode* source = KS_TRY(start_signal(path, nullptr))) {
    KS_TRY_VOID(walk(*source));
    finish_output();
  }
  return take_result();
}

Result<ExprNode> Expander::expand_node(const ExprNode& node) {
  results_.clear();
  visiting_.clear();
  pending_.clear();
  roots_.push_back(node);
  KS_TRY_VOID(walk(roots_.back()));
  return take_result();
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

void Expander::remember(const ExprNode* origin, const Counted& result) {
  if (origin != nullptr && origin->is_shared()) by_node_.try_emplace(origin->identity(), *origin, result);
}

void Expander::found(std::string_view path, const ExprNode* origin, Counted result) {
  by_signal_.try_emplace(path, result);
  remember(origin, result);
  results_.push_back(std::move(result));
}

Result<Expander::Counted> Expander::wrt_leaf() {
  reached_wrt_ = true;
  leaves_.insert(wrt_path_);
  return Counted{KS_TRY(signal_node(signals_, wrt_path_)), 1};
}

// The end of the chain of connections that drives `path`: a path no
// connection drives, the wrt signal, or a system input of the scope system
// (checked only past the first step). Chains already walked are not walked
// again.
Result<std::string_view> Expander::resolve(std::string_view path) {
  const auto first_driver = connections_.find(path);
  if (first_driver == connections_.end()) return path;
  if (const auto known = resolved_.find(path); known != resolved_.end()) return known->second;

  // The seen set is kept between walks and emptied path by path, so a short
  // walk costs no more than its length.
  std::vector<std::string_view> walked{path};
  struct Forget {
    std::unordered_set<std::string_view>& seen;
    const std::vector<std::string_view>& walked;
    ~Forget() {
      for (std::string_view step : walked) seen.erase(step);
    }
  } forget{seen_, walked};
  seen_.insert(path);
  std::string_view current = path;
  for (auto driver = first_driver;;) {
    if (driver == connections_.end()) break;
    current = driver->second;
    if (current == wrt_path_ || is_scope_input(signals_, scope_path_, current)) break;
    if (const auto known = resolved_.find(current); known != resolved_.end()) {
      current = known->second;
      break;
    }
    if (!seen_.insert(current).second) {
      return fail(invalid_query(path, quoted_reason("connection cycle while resolving ", path)));
    }
    walked.push_back(current);
    driver = connections_.find(current);
  }
  for (std::string_view step : walked) resolved_.try_emplace(step, current);
  return current;
}

// The expansion of `path` pushed on the result stack, or, for an output not
// expanded yet, its expression to walk (the output then stays pending).
Result<const ExprNode*> Expander::start_signal(std::string_view path, const ExprNode* origin) {
  if (const auto known = by_signal_.find(path); known != by_signal_.end()) {
    remember(origin, known->second);
    results_.push_back(known->second);
    return nullptr;
  }
  if (path == wrt_path_ || path == wrt_source_) {
    found(path, origin, KS_TRY(wrt_leaf()));
    return nullptr;
  }
  const std::string_view resolved = KS_TRY(resolve(path));
  if (resolved == wrt_path_ || resolved == wrt_source_) {
    found(path, origin, KS_TRY(wrt_leaf()));
    return nullptr;
  }
  if (const auto source = sources_.find(resolved); source != sources_.end()) {
    if (const auto known = by_output_.find(resolved); known != by_output_.end()) {
      found(path, origin, known->second);
      return nullptr;
    }
    if (!visiting_.emplace(resolved).second) {
      return fail(invalid_query(resolved, "cyclic output expression dependency"));
    }
    pending_.push_back(PendingOutput{origin, path, resolved});
    return source->second;
  }
  leaves_.emplace(resolved);
  found(path, origin, Counted{KS_TRY(signal_node(signals_, resolved)), 1});
  return nullptr;
}

Result<ExprVisit> Expander::start_node(const ExprNode& node) {
  if (const auto known = by_node_.find(node.identity()); known != by_node_.end()) {
    results_.push_back(known->second.second);
    return ExprVisit::skip();
  }
  switch (node.kind()) {
    case ExprNode::Kind::Signal: {
      const ExprNode::SignalView signal = node.as_signal();
      if (is_physical(signal.signal_kind)) {
        const ExprNode* source = KS_TRY(start_signal(signal.path, &node));
        return source ? ExprVisit::into(*source) : ExprVisit::skip();
      }
      if (signal.expr) return ExprVisit::descend();
      break;
    }
    case ExprNode::Kind::List:
    case ExprNode::Kind::Expr:
      return ExprVisit::descend();
    case ExprNode::Kind::Index:
    case ExprNode::Kind::Literal:
    case ExprNode::Kind::Resource:
      break;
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
  visiting_.erase(output.output_path);
  by_output_.try_emplace(output.output_path, result);
  by_signal_.try_emplace(output.signal_path, result);
  remember(output.origin, result);
}

namespace {

// The end of the chain of connections upstream of a wrt system output.
Result<std::string> wrt_output_source(const JacobianRequestIr& request, const ConnectionSourceMap& connections) {
  SeenPaths seen;
  std::string_view current = request.wrt_path;
  for (auto driver = connections.find(current); driver != connections.end(); driver = connections.find(current)) {
    if (!seen.insert(current).second) {
      return fail(invalid_query(request.block_path,
                                quoted_reason("connection cycle while resolving wrt output ", request.wrt_path)));
    }
    current = driver->second;
  }
  return std::string(current);
}

// The source that feeds the port of a wrt leaf that is a block input.
Result<std::string> wrt_input_source(const JacobianRequestIr& request, const std::string& leaf,
                                     const IrSignalIndex& index, const ConnectionSourceMap& connections) {
  SeenPaths seen;
  std::string_view current = leaf;
  for (auto driver = connections.find(current); driver != connections.end(); driver = connections.find(current)) {
    if (!seen.insert(current).second) {
      return fail(
          invalid_query(request.block_path, quoted_reason("connection cycle while routing Jacobian wrt leaf ", leaf)));
    }
    current = driver->second;
    if (is_scope_input(index.signals, request.scope_path, current)) break;
  }
  return std::string(current);
}

KestavoError unknown_leaf(const JacobianRequestIr& request, std::string_view leaf) {
  return invalid_query(request.block_path, quoted_reason("unknown expanded leaf ", leaf));
}

Result<JacobianPlan> prepare_plan(const JacobianRequestIr& request, const IrSignalIndex& index,
                                  const ConnectionSourceMap& connections, const QuerySourceMap& sources) {
  std::string wrt_source = request.wrt_path;
  if (const SignalMetadata* wrt = index.get(request.wrt_path); wrt && wrt->kind == SignalKind::SystemOutput) {
    wrt_source = KS_TRY(wrt_output_source(request, connections));
  }
  Expander expander(std::move(wrt_source), index.signals, connections, sources, request.scope_path, request.wrt_path);
  ExprNode expression = KS_TRY(expander.expand_signal(request.output_path));
  if (!expander.reached_wrt()) {
    return fail(KestavoError::JacobianNoDependency(request.block_path, request.output_path, request.wrt_path));
  }
  if (expander.last_node_count() > kMaxExpandedJacobianNodes) {
    return fail(invalid_query(request.block_path, "expanded output expression exceeds " +
                                                      std::to_string(kMaxExpandedJacobianNodes) + " nodes"));
  }

  JacobianPlan plan{request, std::move(expression), {}};
  plan.leaf_inputs.reserve(expander.leaves().size());
  std::uint64_t number = 0;
  for (const std::string_view leaf : expander.leaves()) {
    const SignalMetadata* meta = index.get(leaf);
    if (meta == nullptr) return fail(unknown_leaf(request, leaf));
    std::string name;
    if (meta->kind == SignalKind::State || meta->kind == SignalKind::DState || meta->kind == SignalKind::Param) {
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

// A leaf port and its feeding connection, made ready before anything of the
// description changes.
struct PendingPort {
  BlockIr* block;
  PortDeclMap::node_type port;
};
struct PendingConnection {
  std::vector<ConnectionIr>* connections;
  ConnectionIr connection;
};

}  // namespace

Result<std::vector<JacobianPlan>> prepare_jacobian_queries(SystemIr& system, const IrSignalIndex& index,
                                                           const ConnectionSourceMap& connections) {
  QuerySourceMap sources;
  std::vector<JacobianRequestIr> requests;
  collect_query_sources(system, sources, requests);

  std::vector<JacobianPlan> plans;
  plans.reserve(requests.size());
  for (const JacobianRequestIr& request : requests) {
    plans.push_back(KS_TRY(prepare_plan(request, index, connections, sources)));
  }

  std::vector<PendingPort> ports;
  std::vector<PendingConnection> feeds;
  if (!plans.empty()) {
    const QueryBlockIndex blocks(system);
    for (const JacobianPlan& plan : plans) {
      const JacobianRequestIr& request = plan.request;
      const std::optional<QueryBlock> holder = find_query_block(blocks, request.block_path);
      if (!holder) return fail(invalid_query(request.block_path, "synthetic Jacobian block is missing"));
      for (const auto& [leaf, name] : plan.leaf_inputs) {
        if (name.empty()) continue;
        const SignalMetadata* meta = index.get(leaf);
        if (meta == nullptr) return fail(unknown_leaf(request, leaf));
        std::string port_path = make_port_path(request.block_path, name);

        PortDecl decl{.port = {.name = name,
                               .path = port_path,
                               .dim = meta->port.dim,
                               .dtype = meta->port.dtype,
                               .unit = meta->port.unit,
                               .description = "Expanded Jacobian dependency: " + leaf},
                      .kind = SignalKind::Input,
                      .manifold = meta->manifold};

        std::string source = leaf;
        if (leaf == request.wrt_path && meta->kind == SignalKind::Input) {
          source = KS_TRY(wrt_input_source(request, leaf, index, connections));
        }

        PortDeclMap holder_map;
        auto node = holder_map.extract(holder_map.emplace(name, std::move(decl)).first);
        ports.push_back(PendingPort{holder->block, std::move(node)});
        feeds.push_back(PendingConnection{holder->connections, ConnectionIr{std::move(source), std::move(port_path)}});
      }
    }
  }

  std::stable_sort(plans.begin(), plans.end(), [](const JacobianPlan& a, const JacobianPlan& b) {
    return a.request.block_path < b.request.block_path;
  });

  // Room for every new connection first; from here on nothing allocates,
  // so the description changes completely or not at all.
  std::unordered_map<std::vector<ConnectionIr>*, std::size_t> added;
  for (const PendingConnection& feed : feeds) ++added[feed.connections];
  for (const auto& [list, count] : added) list->reserve(list->size() + count);

  for (PendingPort& pending : ports) {
    auto inserted = pending.block->inputs.insert(std::move(pending.port));
    if (!inserted.inserted) inserted.position->second = std::move(inserted.node.mapped());
  }
  for (PendingConnection& feed : feeds) feed.connections->push_back(std::move(feed.connection));
  return plans;
}

}  // namespace kestavo
