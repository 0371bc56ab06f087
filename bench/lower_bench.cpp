// Cost of lowering a free expression into a synthetic block. A fixed
// expression against indexes of growing size: the cost must not grow with
// the index (it is only read). A deep chain shows the cost per node.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "authoring/lower.hpp"
#include "model/path.hpp"

namespace kestavo {
namespace {

// Built by appending: `"b" + std::to_string(i)` trips a false -Wrestrict of
// g++ 12 at -O3.
std::string block_path(std::int64_t i) {
  std::string name("b");
  name += std::to_string(i);
  return make_block_path("Root", name);
}

SignalMetadata declared(std::string path) {
  SignalMetadata m;
  m.port.path = std::move(path);
  m.port.name.push_back('y');
  m.port.dim = Dimension::vector(3);
  m.kind = SignalKind::Output;
  return m;
}

// `count` signals, the four the expression reads among them.
IrSignalIndex make_index(std::int64_t count) {
  IrSignalIndex index;
  for (std::int64_t i = 0; i < count; ++i) {
    index.insert(declared(make_port_path(block_path(i), "y")));
  }
  return index;
}

ExprNode ref(std::int64_t block) {
  ExprNode::Signal s;
  s.name = "y";
  s.path = make_port_path(block_path(block), "y");
  s.signal_kind = SignalKind::Output;
  s.dim = Dimension::vector(3);
  return ExprNode(std::move(s));
}

ExprNode op(const char* name, ExprNode a, ExprNode b) {
  ExprNode::Expr e;
  e.op = name;
  e.args = {std::move(a), std::move(b)};
  e.shape = Dimension::vector(3);
  e.dtype = DType::Float;
  return ExprNode(std::move(e));
}

// ((y0 + y1) * (y2 - y3)) + ((y1 * y2) - y0): 7 operations, 8 references to
// 4 signals.
ExprNode fixed_expression() {
  return op("add", op("mul", op("add", ref(0), ref(1)), op("sub", ref(2), ref(3))),
            op("sub", op("mul", ref(1), ref(2)), ref(0)));
}

void BM_AutoExprBlockFixed(benchmark::State& state) {
  const IrSignalIndex index = make_index(state.range(0));
  const ExprNode expr = fixed_expression();
  for (auto _ : state) {
    Result<SyntheticExprBlock> block = auto_expr_block("_expr_connect_1", "Root", expr, index);
    if (!block.ok()) state.SkipWithError("lowering failed");
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_AutoExprBlockFixed)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same block also turned into its description and connections.
void BM_AutoExprBlockToBlockIr(benchmark::State& state) {
  const IrSignalIndex index = make_index(state.range(0));
  const ExprNode expr = fixed_expression();
  for (auto _ : state) {
    Result<SyntheticExprBlock> block = auto_expr_block("_expr_connect_1", "Root", expr, index);
    benchmark::DoNotOptimize(synth_to_block_ir(*block));
  }
}
BENCHMARK(BM_AutoExprBlockToBlockIr)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// s = s + x, a million times.
void BM_AutoExprBlockChain(benchmark::State& state) {
  const IrSignalIndex index = make_index(1000);
  const ExprNode x = ref(7);
  ExprNode s = x;
  for (std::int64_t i = 0; i < state.range(0); ++i) s = op("add", s, x);
  for (auto _ : state) benchmark::DoNotOptimize(auto_expr_block("chain", "Root", s, index));
  state.counters["per_node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_AutoExprBlockChain)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestavo
