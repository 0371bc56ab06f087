/*
 * Counts how many nodes expression graphs take once written out as trees, and turns a count over
 * the cap into a serialization error. add_tree keeps a running total across trees and gives
 * tree_size only the room left, so a walk can stop early. tree_size walks iteratively: frames_
 * holds inner nodes under way, and kids_ holds children still to visit, with each frame owning the
 * entries from its children_base up. Finished shared nodes store their sizes in shared_ by
 * identity, so a later occurrence adds the stored size instead of being walked again.
 */
#include "ir/written_nodes.hpp"

#include <string>

#include "ir/expr_walk.hpp"

namespace kestavo {

bool WrittenNodeCounter::add_tree(const ExprNode& root) {
  // Once over the cap, the counter stays refused.
  if (total_ > cap_) return false;
  const std::uint64_t left = cap_ - total_;
  const std::uint64_t n = tree_size(root, left);
  if (n > left) {
    // Pins the total at cap + 1 whatever n was, so later calls see it as over.
    total_ = cap_ + 1;
    return false;
  }
  total_ += n;
  return true;
}

std::size_t WrittenNodeCounter::add_children(const ExprNode& node) {
  const std::size_t before = kids_.size();
  for_each_child_reversed(node, [this](const ExprNode& child) { kids_.push_back(&child); });
  return kids_.size() - before;
}

std::uint64_t WrittenNodeCounter::tree_size(const ExprNode& root, std::uint64_t left) {
  if (const std::uint64_t* known = known_size(root)) return *known;
  frames_.clear();
  kids_.clear();
  frames_.push_back({&root, 0, 1});
  add_children(root);
  for (;;) {
    Frame& top = frames_.back();
    // Stops as soon as the frame under way passes the room left; the count returned is then only
    // known to exceed left.
    if (top.total > left) return top.total;
    if (kids_.size() > top.children_base) {
      const ExprNode* child = kids_.back();
      kids_.pop_back();
      const std::size_t base = kids_.size();
      // Leaves count one each, unremembered: only shared inner nodes are
      // looked up, so a leaf used everywhere costs no lookups.
      if (add_children(*child) == 0) {
        ++top.total;
        continue;
      }
      if (const std::uint64_t* known = known_size(*child)) {
        kids_.resize(base);
        top.total += *known;  // both at most cap + 1: no overflow
        continue;
      }
      frames_.push_back({child, base, 1});  // `top` is not used after this
      continue;
    }
    const Frame done = top;
    frames_.pop_back();
    if (done.node->is_shared()) shared_.emplace(done.node->identity(), done.total);
    if (frames_.empty()) return done.total;
    frames_.back().total += done.total;
  }
}

const std::uint64_t* WrittenNodeCounter::known_size(const ExprNode& node) const {
  if (!node.is_shared()) return nullptr;
  auto it = shared_.find(node.identity());
  return it == shared_.end() ? nullptr : &it->second;
}

KestavoError too_many_written_nodes() {
  return KestavoError::SerializationError("Serialization failed: the expressions, written out as trees, would exceed " +
                                          std::to_string(kMaxWrittenExprNodes) + " nodes");
}

Result<void> check_written_nodes(const ExprNode& root) {
  WrittenNodeCounter counter;
  if (!counter.add_tree(root)) return fail(too_many_written_nodes());
  return Ok{};
}

}  // namespace kestavo
