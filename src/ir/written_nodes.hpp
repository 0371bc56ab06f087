#pragma once
// The size of expression trees as written out.
//
// Expressions are shared graphs in memory but trees in every written form
// (JSON and CBOR text, nested dicts): a node used twice is written twice,
// so a graph of forty nodes (`s = s + s`, forty times) stands for a tree of
// 2^41. Every writer and view that expands a tree counts it first, without
// expanding, and refuses one that would exceed kMaxWrittenExprNodes.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "error/kestavo_error.hpp"
#include "ir/expr.hpp"
#include "support/result.hpp"

namespace kestavo {

inline constexpr std::uint64_t kMaxWrittenExprNodes = 10'000'000;

// Counts the nodes trees take when written out, adding up across trees.
// Shared nodes keep their counts, so the walk visits each node of the graph
// once, however large its tree, and stops once the total passes the cap.
class WrittenNodeCounter {
 public:
  explicit WrittenNodeCounter(std::uint64_t cap = kMaxWrittenExprNodes) : cap_(cap) {}

  // False once the total exceeds the cap (the total is then cap + 1).
  bool add_tree(const ExprNode& root);
  std::uint64_t total() const { return total_; }

 private:
  struct Frame {
    const ExprNode* node;
    std::size_t children_base;  // this node's children are kids_[children_base..]
    std::uint64_t total;
  };

  // Appends the children of `node` to kids_; how many.
  std::size_t add_children(const ExprNode& node);
  // The node count of the tree under `root`, or some count above `left`.
  std::uint64_t tree_size(const ExprNode& root, std::uint64_t left);
  const std::uint64_t* known_size(const ExprNode& node) const;

  std::uint64_t cap_;
  std::uint64_t total_ = 0;
  std::vector<Frame> frames_;
  std::vector<const ExprNode*> kids_;
  // Sizes of shared nodes by identity; looked up, never iterated.
  std::unordered_map<const void*, std::uint64_t> shared_;
};

// The refusal of every writer and view of expressions: SerializationError
// "Serialization failed: the expressions, written out as trees, would
// exceed 10000000 nodes".
KestavoError too_many_written_nodes();

// Nothing when the tree under `root`, written out, takes at most
// kMaxWrittenExprNodes nodes; the refusal otherwise.
Result<void> check_written_nodes(const ExprNode& root);

}  // namespace kestavo
