#pragma once
// A directed graph with node weights, and its strongly connected components.
//
// Node indices are dense, 0 to n - 1 in order of addition. Parallel edges and
// self-loops are kept. Each node heads a list of outgoing and a list of
// incoming edges; a new edge goes to the front of both (O(1)), so walking a
// list yields the most recently added edge first. Indices are 32-bit with
// the all-ones value ending a list, so a graph holds at most 2^32 - 1 nodes
// and as many edges; adding past that takes the out-of-memory path.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace kestavo {

template <class N>
class DiGraph {
 public:
  using Index = std::uint32_t;
  static constexpr Index kEnd = 0xFFFFFFFFu;

  std::size_t node_count() const { return nodes_.size(); }
  std::size_t edge_count() const { return edges_.size(); }

  Index add_node(N weight) {
    if (nodes_.size() >= kEnd) throw std::bad_alloc();
    nodes_.push_back(Node{std::move(weight), kEnd, kEnd});
    return static_cast<Index>(nodes_.size() - 1);
  }

  Index add_edge(Index from, Index to) {
    assert(from < nodes_.size() && to < nodes_.size());
    if (edges_.size() >= kEnd) throw std::bad_alloc();
    const Index e = static_cast<Index>(edges_.size());
    edges_.push_back(
        Edge{.source = from, .target = to, .next_out = nodes_[from].first_out, .next_in = nodes_[to].first_in});
    nodes_[from].first_out = e;
    nodes_[to].first_in = e;
    return e;
  }

  const N& weight(Index node) const { return nodes_[node].weight; }
  Index edge_source(Index edge) const { return edges_[edge].source; }
  Index edge_target(Index edge) const { return edges_[edge].target; }

  // The far ends of a node's edges in one direction, newest edge first, one
  // entry per edge.
  class Neighbors {
   public:
    class iterator {
     public:
      using value_type = Index;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const DiGraph* g, Index edge, bool outgoing) : g_(g), edge_(edge), outgoing_(outgoing) {}
      Index operator*() const { return outgoing_ ? g_->edges_[edge_].target : g_->edges_[edge_].source; }
      iterator& operator++() {
        edge_ = outgoing_ ? g_->edges_[edge_].next_out : g_->edges_[edge_].next_in;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++*this;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.edge_ == b.edge_; }

     private:
      const DiGraph* g_ = nullptr;
      Index edge_ = kEnd;
      bool outgoing_ = true;
    };
    Neighbors(const DiGraph* g, Index first, bool outgoing) : g_(g), first_(first), outgoing_(outgoing) {}
    iterator begin() const { return iterator(g_, first_, outgoing_); }
    iterator end() const { return iterator(g_, kEnd, outgoing_); }

   private:
    const DiGraph* g_;
    Index first_;
    bool outgoing_;
  };

  Neighbors successors(Index node) const { return Neighbors(this, nodes_[node].first_out, true); }
  Neighbors predecessors(Index node) const { return Neighbors(this, nodes_[node].first_in, false); }

  // Strongly connected components, by the depth-first search that keeps one
  // index per node and a single stack. Searches start from every node not yet
  // reached, from index 0 up; successors are taken in outgoing-list order. A
  // node that is not the root of its component goes on the stack when its
  // search finishes; when a root finishes, its component is the part of the
  // stack above where the component began, in stack order, then the root.
  // Components are listed in order of completion. Iterative, so deep graphs
  // cannot exhaust the call stack.
  std::vector<std::vector<Index>> strongly_connected_components() const {
    std::vector<std::vector<Index>> components;
    constexpr std::uint64_t kUnvisited = 0;
    constexpr std::uint64_t kDone = ~std::uint64_t{0};  // above every live index
    std::vector<std::uint64_t> rindex(nodes_.size(), kUnvisited);
    std::uint64_t next_index = 1;
    struct Frame {
      Index node;
      Index edge;  // next outgoing edge to look at
      bool root;
    };
    std::vector<Frame> calls;
    std::vector<Index> stack;

    // After the search of `child` is over, its parent takes its low index.
    auto lower_parent = [&](Index child) {
      if (calls.empty()) return;
      Frame& parent = calls.back();
      if (rindex[child] < rindex[parent.node]) {
        rindex[parent.node] = rindex[child];
        parent.root = false;
      }
    };

    for (Index start = 0; start < nodes_.size(); ++start) {
      if (rindex[start] != kUnvisited) continue;
      rindex[start] = next_index++;
      calls.push_back(Frame{start, nodes_[start].first_out, true});
      while (!calls.empty()) {
        Frame& top = calls.back();
        if (top.edge != kEnd) {
          const Index w = edges_[top.edge].target;
          top.edge = edges_[top.edge].next_out;
          if (rindex[w] == kUnvisited) {
            rindex[w] = next_index++;
            calls.push_back(Frame{w, nodes_[w].first_out, true});
          } else if (rindex[w] < rindex[top.node]) {
            rindex[top.node] = rindex[w];
            top.root = false;
          }
          continue;
        }
        const Index v = top.node;
        const bool root = top.root;
        calls.pop_back();
        if (!root) {
          stack.push_back(v);
        } else {
          std::size_t begin = stack.size();
          while (begin > 0 && rindex[v] <= rindex[stack[begin - 1]]) --begin;
          std::vector<Index> component(stack.begin() + static_cast<std::ptrdiff_t>(begin), stack.end());
          component.push_back(v);
          for (Index m : component) rindex[m] = kDone;
          stack.resize(begin);
          components.push_back(std::move(component));
        }
        lower_parent(v);
      }
    }
    return components;
  }

 private:
  struct Node {
    N weight;
    Index first_out;
    Index first_in;
  };
  struct Edge {
    Index source;
    Index target;
    Index next_out;
    Index next_in;
  };
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
};

}  // namespace kestavo
