#pragma once
// Heap use beside time: each benchmark executable that includes this header
// (once, in its one source file) replaces the global allocation functions
// with counting ones, and reports what its timed loop requested of
// operator new per item (allocations and bytes).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "ir/expr.hpp"

// The replacement operator delete frees what the replacement operator new
// took from malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestavo_bench {
inline std::atomic<std::uint64_t> g_alloc_count{0};
inline std::atomic<std::uint64_t> g_alloc_bytes{0};
}  // namespace kestavo_bench

// The timed loops run on one thread, so a plain load and store counts
// exactly there; a locked add would cost the measured code more than its
// own allocation does.
inline void count_allocation(std::size_t size) {
  using kestavo_bench::g_alloc_bytes;
  using kestavo_bench::g_alloc_count;
  g_alloc_count.store(g_alloc_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  g_alloc_bytes.store(g_alloc_bytes.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
  count_allocation(size);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestavo_bench {

// Heap use over a benchmark's timed loop, reported per item.
class HeapMeter {
 public:
  HeapMeter() : count_(g_alloc_count.load()), bytes_(g_alloc_bytes.load()) {}
  void report(benchmark::State& state, double items) const {
    state.counters["allocs_per_item"] = static_cast<double>(g_alloc_count.load() - count_) / items;
    state.counters["bytes_per_item"] = static_cast<double>(g_alloc_bytes.load() - bytes_) / items;
  }

 private:
  std::uint64_t count_;
  std::uint64_t bytes_;
};

// Nodes of a tree, each shared subtree counted at every place it appears.
inline std::uint64_t count_nodes(const kestavo::ExprNode& root) {
  std::uint64_t n = 0;
  std::vector<const kestavo::ExprNode*> todo{&root};
  while (!todo.empty()) {
    const kestavo::ExprNode* node = todo.back();
    todo.pop_back();
    ++n;
    if (const auto* l = node->if_list()) {
      for (const auto& c : l->items) todo.push_back(&c);
    } else if (const auto e = node->if_expr()) {
      for (const auto& c : e->args) todo.push_back(&c);
      for (const auto& [name, c] : e->kwargs) todo.push_back(&c);
    } else if (const auto s = node->if_signal()) {
      if (s->expr) todo.push_back(&*s->expr);
    }
  }
  return n;
}

}  // namespace kestavo_bench
