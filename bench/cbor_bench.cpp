// Encode and decode throughput of the CBOR form of a large expression tree.
// Set KESTAVO_BENCH_DUMP to a path to have the tree's bytes written there
// (bench/cbor_vs_cbor2.py times cbor2 on the same bytes).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "codec/cbor_buffered.hpp"
#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/expr_cbor.hpp"
#include "heap_meter.hpp"

namespace kestavo {
namespace {

ExprNode signal(std::string name, SignalKind kind, Dimension dim) {
  ExprNode::Signal s;
  // The path is built from `name` before `name` is moved into `s.name`; swapping these two lines
  // would build the path from a moved-from string. For example, "x7" gives
  // "Root.plant.block_x7::y".
  s.path = "Root.plant.block_" + name + "::y";
  s.name = std::move(name);
  s.signal_kind = kind;
  s.dim = dim;
  s.unit = "m";
  return ExprNode(std::move(s));
}

// Builds a plain operation node from an operator name and its arguments, leaving the node's other
// fields at their defaults.
ExprNode op(const char* name, std::vector<ExprNode> args) {
  ExprNode::Expr e;
  e.op = name;
  e.args = std::move(args);
  return ExprNode(std::move(e));
}

// A sum of 2000 terms, each a few operations deep over signals, literals and
// an indexing: 20,002 nodes (ten per term, the list and the sum).
const ExprNode& large_tree() {
  // The tree is built once, on the first call, and every benchmark shares it, so the build cost
  // falls outside each benchmark's timed loop.
  static const ExprNode tree = [] {
    std::vector<ExprNode> terms;
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(i);
      ExprNode x = signal("x" + n, SignalKind::State, Dimension::vector(3));
      ExprNode::Literal lit;
      lit.shape = Dimension::vector(3);
      // The first entry varies with the term; term 4, for example, holds [2.0, 1.0, -2.25].
      lit.value = JsonValue(JsonValue::Array{JsonValue(0.5 * i), JsonValue(1.0), JsonValue(-2.25)});
      ExprNode::Index idx;
      // Takes entries 0 to 2 of u's six, so the sliced term is three long, the same length as the
      // product it is added to.
      idx.items = {IndexItem::slice(0, 3, std::nullopt)};
      ExprNode sliced = op("getitem", {signal("u" + n, SignalKind::Input, Dimension::vector(6)), ExprNode(idx)});
      ExprNode term = op("mul", {op("sin", {x}), ExprNode(std::move(lit))});
      term = op("add", {std::move(term), std::move(sliced)});
      ExprNode::Expr scaled;
      scaled.op = "mul";
      scaled.args = {std::move(term), signal("k" + n, SignalKind::Param, Dimension::scalar())};
      scaled.expr_id = "e" + n;
      terms.push_back(ExprNode(std::move(scaled)));
    }
    // All 2000 terms sit in a single List node, so the sum gets one argument rather than 2000.
    return ExprNode(ExprNode::Expr{"sum", {ExprNode(ExprNode::List{std::move(terms)})}, {}, Dimension::vector(3),
                                   DType::Float, std::string("e0")});
  }();
  return tree;
}

const std::string& tree_bytes() {
  // The bytes are encoded once and kept; they size the encode buffer and give every benchmark its
  // byte count.
  static const std::string bytes = [] {
    std::string out;
    CborWriter w(out);
    write_expr(w, large_tree());
    // The dump is written only when the variable is set, and only once per process, because this
    // lambda runs once.
    if (const char* path = std::getenv("KESTAVO_BENCH_DUMP")) {
      std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
    }
    return out;
  }();
  return bytes;
}

// Walks the whole tree on every call. It is called only after the timed loops, so the walk is
// never timed.
double tree_nodes() { return static_cast<double>(kestavo_bench::count_nodes(large_tree())); }

void BM_CborEncodeExprTree(benchmark::State& state) {
  const ExprNode& tree = large_tree();
  std::string out;
  // The buffer is reserved before the meter starts, and `clear` keeps its capacity, so the loop's
  // counts leave out the buffer's growth.
  out.reserve(tree_bytes().size());
  const kestavo_bench::HeapMeter heap;
  for (auto _ : state) {
    out.clear();
    CborWriter w(out);
    write_expr(w, tree);
    benchmark::DoNotOptimize(out.data());
  }
  // Heap use is reported per tree node: iterations times the node count.
  heap.report(state, static_cast<double>(state.iterations()) * tree_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(tree_bytes().size()));
}
BENCHMARK(BM_CborEncodeExprTree)->Unit(benchmark::kMillisecond);

// The typed read: buffered entries, then expression nodes (with their
// metadata inference).
void BM_CborDecodeExprTree(benchmark::State& state) {
  const std::string& bytes = tree_bytes();
  const kestavo_bench::HeapMeter heap;
  for (auto _ : state) {
    // A fresh reader on each iteration starts again at the first byte.
    CborReader r(bytes);
    auto node = read_expr(r);
    if (!node.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(node);
  }
  state.counters["nodes"] = tree_nodes();
  heap.report(state, static_cast<double>(state.iterations()) * tree_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_CborDecodeExprTree)->Unit(benchmark::kMillisecond);

// The generic decode alone (what a general-purpose decoder does).
void BM_CborDecodeGeneric(benchmark::State& state) {
  const std::string& bytes = tree_bytes();
  const kestavo_bench::HeapMeter heap;
  for (auto _ : state) {
    CborReader r(bytes);
    // Reads only the generic buffered form and builds no expression nodes; the gap to the typed
    // read is the cost of building nodes.
    auto value = read_buffered(r);
    if (!value.ok()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(value);
  }
  heap.report(state, static_cast<double>(state.iterations()) * tree_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_CborDecodeGeneric)->Unit(benchmark::kMillisecond);

// Skipping the whole item (the reader's floor).
void BM_CborSkip(benchmark::State& state) {
  const std::string& bytes = tree_bytes();
  const kestavo_bench::HeapMeter heap;
  for (auto _ : state) {
    CborReader r(bytes);
    // Walks past the whole item without keeping values, so its heap counts show what the reader
    // alone allocates.
    auto ok = r.skip();
    if (!ok.ok()) state.SkipWithError("skip failed");
  }
  heap.report(state, static_cast<double>(state.iterations()) * tree_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_CborSkip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestavo
