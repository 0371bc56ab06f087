#pragma once
// Preparation of the Jacobian queries of a description, run before
// validation: each query's output is expanded into one expression over leaf
// signals (connections followed backwards, output expressions substituted),
// every leaf gets a local input name, and the query's synthetic block gets
// an input port and a feeding connection per named leaf.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error/kestavo_error.hpp"
#include "ir/expr.hpp"
#include "ir/expr_walk.hpp"
#include "ir/signal_index.hpp"
#include "ir/system_ir.hpp"
#include "plan/jacobian_plan.hpp"

namespace kestavo {

// The maps below serve lookups by path only and are never iterated.

// Target signal path to the source path that drives it.
using ConnectionSourceMap = std::unordered_map<std::string, std::string, IrSignalIndex::PathHash, std::equal_to<>>;
// Output port path to the output's expression, which lives in the
// description.
using QuerySourceMap = std::unordered_map<std::string, const ExprNode*, IrSignalIndex::PathHash, std::equal_to<>>;

// The connection map of a description: every connection of the hierarchy in
// `all_connections` order, a later one to the same target replacing the
// earlier.
ConnectionSourceMap make_connection_source_map(const SystemIr& system);

// Adds, for every block of the hierarchy (a system's own blocks before its
// subsystems), each output expression under its output port path (an
// existing entry is replaced) and appends a copy of the block's Jacobian
// request, if any. On failure nothing is added.
void collect_query_sources(const SystemIr& system, QuerySourceMap& sources, std::vector<JacobianRequestIr>& requests);

// Where a block key stands in a hierarchy: the block, and the connection
// list of the system that holds it.
struct QueryBlock {
  BlockIr* block = nullptr;
  std::vector<ConnectionIr>* connections = nullptr;
};

// Every block key of a hierarchy mapped to its holder, built in one walk so
// that each lookup is a single probe.
// Where a key occurs more than once, the first hit of a depth-first search
// (a system's own blocks before its subsystems, in key order) wins. The
// description must outlive the index and keep its blocks and subsystems.
class QueryBlockIndex {
 public:
  explicit QueryBlockIndex(SystemIr& system);

 private:
  friend std::optional<QueryBlock> find_query_block(const QueryBlockIndex& index, std::string_view key);
  std::unordered_map<std::string_view, QueryBlock> blocks_;  // keys in the description
};

std::optional<QueryBlock> find_query_block(const QueryBlockIndex& index, std::string_view key);

// An expanded output may stand for at most this many nodes, each shared
// subtree counted once per reference.
inline constexpr std::uint64_t kMaxExpandedJacobianNodes = 10'000'000;

// The expansion of one request. Walks iteratively, so neither long chains
// of blocks nor deep expressions use native stack. Within one expander each
// output, signal path and shared expression node is expanded once and the
// result is shared wherever it is referenced again: the tree is the one a
// fresh expansion at every reference would give, with the same leaves and
// the same first failure.
class Expander {
 public:
  using LeafSet = std::set<std::string_view>;

  // The maps, and the description their entries point into, must outlive
  // the expander. `wrt_source` stands for the wrt signal when it is reached
  // from upstream.
  Expander(std::string wrt_source, const IrSignalIndex::SignalMap& signals, const ConnectionSourceMap& connections,
           const QuerySourceMap& sources, std::string scope_path, std::string wrt_path);

  // The signal at `path` over leaf signals.
  Result<ExprNode> expand_signal(std::string_view path);
  // A new node with every signal reference of a declared kind expanded.
  Result<ExprNode> expand_node(const ExprNode& node);

  // A reference to the indexed signal at `path`, without expression.
  static Result<ExprNode> signal_node(const IrSignalIndex::SignalMap& signals, std::string_view path);

  // Nodes of the tree the last successful expansion stands for, shared
  // subtrees counted once per reference; saturates at the largest value.
  std::uint64_t last_node_count() const { return last_node_count_; }

  const std::string& wrt_source() const { return wrt_source_; }
  const LeafSet& leaves() const { return leaves_; }
  bool reached_wrt() const { return reached_wrt_; }

 private:
  struct Counted {
    ExprNode node;
    std::uint64_t count = 0;
  };
  // An output whose expression is being walked: reached from `signal_path`
  // (and from the reference `origin`, when there is one); its expansion
  // closes when the walk leaves that reference, or the root walk ends.
  struct PendingOutput {
    const ExprNode* origin = nullptr;
    std::string_view signal_path;  // into the description or a memo key
    std::string_view output_path;  // into the description's connections or a memo key
  };
  struct Visitor;
  // Keyed by paths held by the maps, the description, the requests or the
  // roots given to `expand_node` (kept below): nothing is copied per path.
  template <class V>
  using ByPath = std::unordered_map<std::string_view, V>;

  Result<void> walk(const ExprNode& root);
  ExprNode take_result();
  Result<const ExprNode*> start_signal(std::string_view path, const ExprNode* origin);
  Result<ExprVisit> start_node(const ExprNode& node);
  void finish_node(const ExprNode& node);
  void finish_output();
  Result<std::string_view> resolve(std::string_view path);
  Result<Counted> wrt_leaf();
  void found(std::string_view path, const ExprNode* origin, Counted result);
  void remember(const ExprNode* origin, const Counted& result);

  std::string wrt_source_;
  const IrSignalIndex::SignalMap& signals_;
  const ConnectionSourceMap& connections_;
  const QuerySourceMap& sources_;
  std::string scope_path_;
  std::string wrt_path_;
  // Paths held by the maps above, the description or the memo keys below.
  std::unordered_set<std::string_view> visiting_;
  LeafSet leaves_;
  bool reached_wrt_ = false;

  // Finished expansions of shared nodes (an unshared node is reached only
  // through its parent); the input node is held so its identity stays valid.
  std::unordered_map<const void*, std::pair<ExprNode, Counted>> by_node_;
  ByPath<Counted> by_signal_;
  ByPath<Counted> by_output_;
  ByPath<std::string_view> resolved_;  // end of each connection chain walked
  std::unordered_set<std::string_view> seen_;  // paths of the chain being walked
  std::vector<Counted> results_;
  std::vector<PendingOutput> pending_;  // innermost last
  std::vector<ExprNode> roots_;  // given to expand_node, so paths read from them stay valid
  std::uint64_t last_node_count_ = 0;
};

// Prepares every Jacobian request of `system`: expands each output, names
// its leaves, adds the leaf input ports to the request's block and appends
// the connections that feed them to the connection list of the block's
// system. `index` and `connections` describe `system` as it was before.
// Returns the plans stably sorted by block path, byte-wise. On failure
// `system` is left unchanged.
Result<std::vector<JacobianPlan>> prepare_jacobian_queries(SystemIr& system, const IrSignalIndex& index,
                                                           const ConnectionSourceMap& connections);

}  // namespace kestavo
