#pragma once
// Preparation of the Jacobian queries of a description, run before
// validation: each query's output is expanded into one expression over leaf
// signals (connections followed backwards, output expressions substituted),
// every leaf gets a local input name, and the query's synthetic block gets
// an input port and a feeding connection per named leaf.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/context.hpp"
#include "error/kestavo_error.hpp"
#include "ir/expr.hpp"
#include "ir/expr_walk.hpp"
#include "ir/system_ir.hpp"
#include "plan/jacobian_plan.hpp"

namespace kestavo {

// The description's signals, connections and output expressions by path id
// of a compile context's arena, for the queries. Texts met while expanding
// that the arena does not hold yet are added to it, so `ctx` must be the
// context of the description and may not be read as const meanwhile.
class JacobianTables {
 public:
  explicit JacobianTables(CompileContext& ctx);

  // The id of `path`, added to the arena when new.
  PathId id(std::string_view path);
  // The same, for a path read in the expression of the output `output`:
  // mostly one of its block's own ports, matched there without hashing.
  PathId id_near(PathId output, std::string_view path);
  std::string_view path(PathId id) const { return ctx_.path(id); }
  // The first port offering the path in `collect_signals` order, or null.
  const CtxPort* signal(PathId id) const;
  // Where the port was found.
  static SignalKind kind(const CtxPort& port);
  static const std::optional<Manifold>& manifold(const CtxPort& port);
  // Whether signal() finds a system input there.
  bool is_system_input(PathId id) const { return id < system_input_.size() && system_input_[id]; }
  // The source of the last connection (in `all_connections` order) into
  // the path, or kNoIndex.
  PathId driver(PathId id) const { return id < driver_.size() ? driver_[id] : kNoIndex; }
  // The expression of an output port path (block key "::" name; a deeper
  // or later block's replaces an earlier one), or null.
  const ExprNode* source(PathId id) const { return id < source_.size() ? source_[id] : nullptr; }
  // Every request, a system's own blocks before its subsystems, key order.
  const std::vector<const JacobianRequestIr*>& requests() const { return requests_; }

  // A reference to the indexed signal at `path`, without expression.
  Result<ExprNode> signal_node(PathId id) const;

  // Per path, the memos of one expansion at a time: an expansion takes a
  // new epoch, and a path's memo is cleared when first read in an epoch, so
  // nothing is cleared between requests. Kept small: the table has an
  // entry for every path of the description.
  struct Memo {
    static constexpr std::uint32_t kNone = UINT32_MAX;
    enum Flag : std::uint32_t { Visiting = 1, Seen = 2, Leaf = 4 };
    static constexpr std::uint32_t kFlagBits = 3;

    std::uint32_t stamp = 0;  // the epoch, shifted past the flags
    std::uint32_t signal = kNone, output = kNone;  // slots of the expansion's results
    PathId resolved = kNoIndex;

    bool has(Flag flag) const { return (stamp & flag) != 0; }
    void set(Flag flag) { stamp |= flag; }
    void clear(Flag flag) { stamp &= ~static_cast<std::uint32_t>(flag); }
  };
  // The memo of `id` in the current epoch.
  [[gnu::always_inline]] Memo& memo(PathId id) {
    if (id < memo_.size() && memo_[id].stamp >> Memo::kFlagBits == epoch_) return memo_[id];
    return fresh_memo(id);
  }
  std::uint32_t next_epoch();

 private:
  // The memo of `id` cleared for the current epoch, the table first grown
  // to every path of the arena where it has grown.
  Memo& fresh_memo(PathId id);

  CompileContext& ctx_;
  std::vector<PathId> driver_;
  std::vector<const ExprNode*> source_;
  // By path: a bit, where the chains of connections ask at every step.
  std::vector<bool> system_input_;
  std::vector<const JacobianRequestIr*> requests_;
  std::vector<Memo> memo_;
  std::uint32_t epoch_ = 0;
};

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
  // Leaf paths in byte order.
  using LeafSet = std::vector<std::string_view>;

  // The tables, and the description they point into, must outlive the
  // expander. `wrt_source` stands for the wrt signal when it is reached
  // from upstream.
  Expander(JacobianTables& tables, std::string_view wrt_source, std::string_view scope_path, std::string_view wrt_path);

  // The signal at `path` over leaf signals.
  Result<ExprNode> expand_signal(std::string_view path);
  // A new node with every signal reference of a declared kind expanded.
  Result<ExprNode> expand_node(const ExprNode& node);

  // Nodes of the tree the last successful expansion stands for, shared
  // subtrees counted once per reference; saturates at the largest value.
  std::uint64_t last_node_count() const { return last_node_count_; }

  std::string_view wrt_source() const { return tables_.path(wrt_source_); }
  // Leaf path ids in byte order of their paths.
  std::vector<PathId> leaf_ids() const;
  LeafSet leaves() const;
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
    PathId signal_path = kNoIndex;
    PathId output_path = kNoIndex;
    const void* root = nullptr;  // the record of the expression's root
  };
  struct Visitor;

  void clear_walk();
  Result<void> walk(const ExprNode& root);
  ExprNode take_result();
  Result<const ExprNode*> start_signal(PathId path, const ExprNode* origin);
  // The id of a signal read by the expression being walked.
  PathId signal_id(std::string_view path);
  Result<ExprVisit> start_node(const ExprNode& node);
  void finish_node(const ExprNode& node);
  void finish_output();
  Result<PathId> resolve(PathId path);
  Result<Counted> wrt_leaf();
  void add_leaf(PathId path);
  void found(PathId path, const ExprNode* origin, Counted result);
  void remember(const ExprNode* origin, const Counted& result);
  void push_result(Counted result);
  bool is_scope_input(PathId path) const;

  JacobianTables& tables_;
  const std::uint32_t epoch_;  // taken for its memos in the tables
  PathId wrt_source_;
  std::string scope_path_;
  PathId wrt_path_;
  std::vector<PathId> leaves_;  // in the order found
  bool reached_wrt_ = false;

  // Finished expansions of shared nodes (an unshared node is reached only
  // through its parent) by identity, in one open-addressed table over the
  // entries; an entry holds the input node so its identity stays valid.
  struct NodeEntry {
    ExprNode node;
    Counted result;
  };
  struct NodeSlot {
    const void* key = nullptr;  // null when empty
    std::uint32_t entry = 0;
  };
  const Counted* find_node(const void* key) const;
  void add_node(const ExprNode& node, const Counted& result);
  std::vector<NodeEntry> node_entries_;
  std::vector<NodeSlot> node_slots_;
  std::vector<Counted> memos_;  // by signal or output, indexed from the tables' memos
  std::vector<PathId> visiting_;  // outputs whose expression is being walked
  std::vector<PathId> walked_;  // the chain of connections `resolve` is following
  // The expansions of the nodes walked, innermost last: each node's and the
  // count of the tree it stands for, apart so that a node's children are
  // one run of handles.
  std::vector<ExprNode> result_nodes_;
  std::vector<std::uint64_t> result_counts_;
  std::vector<PendingOutput> pending_;  // innermost last
  std::vector<ExprNode> roots_;  // given to expand_node, so paths read from them stay valid
  std::uint64_t last_node_count_ = 0;
};

// Prepares every Jacobian request of `system`: expands each output, names
// its leaves, adds the leaf input ports to the request's block and appends
// the connections that feed them to the connection list of the block's
// system. `ctx` is the context of a description equal to `system` (it may
// be `system`'s own, which then no longer describes it); its arena gains
// texts. Returns the plans stably sorted by block path, byte-wise. On
// failure `system` is left unchanged.
Result<std::vector<JacobianPlan>> prepare_jacobian_queries(SystemIr& system, CompileContext& ctx);
// The same with the description left unchanged: the leaf ports and their
// connections go into `ctx` (`add_leaf_inputs`), which from then on is the
// context of the description they were added to. Each request's block is
// the first of its key in the context's order, as in a search of the
// description. On failure `ctx` gains texts only.
Result<std::vector<JacobianPlan>> prepare_jacobian_queries(CompileContext& ctx);

}  // namespace kestavo
