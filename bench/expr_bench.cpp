// Cost of building expression nodes (each node infers its metadata when it
// is built), of long chains, and of registry lookups. Beside each time, the
// heap bytes and allocations per item (as requested of operator new), and,
// when the interpreter is at hand, the floor to compare a node with: a
// CPython tuple of two references made and freed through the C API.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#ifdef KESTAVO_BENCH_CAPI_FLOOR
#include <Python.h>
#endif

#include "ir/expr.hpp"
#include "ir/infer.hpp"
#include "ir/op_registry.hpp"
#include "ir/refs.hpp"
#include "heap_meter.hpp"

namespace kestavo {
namespace {

using kestavo_bench::HeapMeter;

#ifdef KESTAVO_BENCH_CAPI_FLOOR
// A tuple of two references, built, filled and freed: what a Python object
// for a binary node costs at the least.
void BM_CApiFloor(benchmark::State& state) {
  if (!Py_IsInitialized()) Py_Initialize();
  PyObject* a = PyLong_FromLong(1000001);
  PyObject* b = PyLong_FromLong(1000002);
  for (auto _ : state) {
    PyObject* t = PyTuple_New(2);
    Py_INCREF(a);
    PyTuple_SET_ITEM(t, 0, a);
    Py_INCREF(b);
    PyTuple_SET_ITEM(t, 1, b);
    benchmark::DoNotOptimize(t);
    Py_DECREF(t);
  }
  Py_DECREF(a);
  Py_DECREF(b);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CApiFloor);
#endif

ExprNode input(Dimension dim, std::string path) {
  ExprNode::Signal s;
  s.name = "x";
  s.path = std::move(path);
  s.signal_kind = SignalKind::Input;
  s.dim = dim;
  return ExprNode(std::move(s));
}

ExprNode add(const ExprNode& a, const ExprNode& b) {
  const ExprNode args[] = {a, b};
  ExprNode::ExprParts parts;
  parts.op = "add";
  parts.args = args;
  return ExprNode(parts);
}

// What the authoring layer makes of `a + b`: the operation and the
// expression signal around it.
ExprNode add_signal(const ExprNode& a, const ExprNode& b) {
  ExprNode::Signal s;
  s.name = "add";
  s.signal_kind = SignalKind::Expr;
  s.expr = add(a, b);
  s.dim = s.expr->metadata_value()->dim;
  return ExprNode(std::move(s));
}

void BM_BinaryOp(benchmark::State& state, Dimension dim) {
  const ExprNode a = input(dim, "Root.b::a");
  const ExprNode b = input(dim, "Root.b::b");
  const HeapMeter heap;
  for (auto _ : state) {
    ExprNode n = add(a, b);
    benchmark::DoNotOptimize(n.metadata_value());
  }
  heap.report(state, static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_BinaryOp, scalar, Dimension::scalar());
BENCHMARK_CAPTURE(BM_BinaryOp, vector3, Dimension::vector(3));

void BM_BinaryOpSignal(benchmark::State& state, Dimension dim) {
  const ExprNode a = input(dim, "Root.b::a");
  const ExprNode b = input(dim, "Root.b::b");
  const HeapMeter heap;
  for (auto _ : state) {
    ExprNode n = add_signal(a, b);
    benchmark::DoNotOptimize(n.metadata_value());
  }
  heap.report(state, static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_BinaryOpSignal, scalar, Dimension::scalar());
BENCHMARK_CAPTURE(BM_BinaryOpSignal, vector3, Dimension::vector(3));

// The check the authoring layer runs before it builds the node.
void BM_InferOperation(benchmark::State& state, Dimension dim) {
  const std::vector<ExprNode> args = {input(dim, "Root.b::a"), input(dim, "Root.b::b")};
  const ExprNode::Kwargs kwargs;
  for (auto _ : state) {
    MetaResult r = infer_operation_meta("add", args, kwargs);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_InferOperation, scalar, Dimension::scalar());
BENCHMARK_CAPTURE(BM_InferOperation, vector3, Dimension::vector(3));

// `s = s + x` n times, then the whole chain is dropped. Items are nodes of
// the chain (two per step: the operation and its signal).
void BM_Chain(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const ExprNode x = input(Dimension::vector(3), "Root.b::x");
  const HeapMeter heap;
  for (auto _ : state) {
    ExprNode s = x;
    for (std::size_t i = 0; i < n; ++i) s = add_signal(s, x);
    benchmark::DoNotOptimize(s.metadata_value());
  }
  heap.report(state, static_cast<double>(state.iterations() * n * 2));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n * 2));
}
// A second of iterations at every length: a single pass of the longest
// chain would mostly time the heap's first growth (page faults), which every
// later pass reuses.
BENCHMARK(BM_Chain)->RangeMultiplier(10)->Range(1000, 1000000)->MinTime(1.0)->Unit(benchmark::kMillisecond);

void BM_ChainRefs(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const ExprNode x = input(Dimension::vector(3), "Root.b::x");
  ExprNode s = x;
  for (std::size_t i = 0; i < n; ++i) s = add_signal(s, x);
  for (auto _ : state) benchmark::DoNotOptimize(signal_ref_path_views(s, false));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n * 2));
}
BENCHMARK(BM_ChainRefs)->RangeMultiplier(100)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_RegistryLookup(benchmark::State& state) {
  const std::vector<std::string> names = {"add", "matmul", "zeros_like", "abs", "max_reduce", "frobnicate"};
  benchmark::DoNotOptimize(&*OP_REGISTRY);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_op(names[i]));
    i = i + 1 == names.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryLookup);

}  // namespace
}  // namespace kestavo
