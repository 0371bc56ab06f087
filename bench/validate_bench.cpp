// Cost of validating a description: generated models of growing size (time
// per block should stay flat), one deep expression chain, and one heavily
// shared expression. Copying the description is the baseline measured in
// the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "compiler/validate.hpp"
#include "ir/op_registry.hpp"
#include "model/path.hpp"
#include "testing/system_ir_generator.hpp"

namespace kestavo {
namespace {

// Casts the benchmark argument to the shape's block count; every other field of the shape keeps
// its default, so the runs differ only in size.
SystemIr generated(std::int64_t blocks) {
  test::GeneratedSystemShape shape;
  shape.blocks = static_cast<std::size_t>(blocks);
  return test::generate_system_ir(shape);
}

// The rate flag divides blocks times iterations by elapsed time, and kInvert turns that into
// seconds per block. For example, 100000 blocks validated in 50 ms per iteration reports 0.5 µs
// per block, which should stay about the same across the three sizes.
void per_block(benchmark::State& state, std::int64_t blocks) {
  state.counters["per_block"] = benchmark::Counter(static_cast<double>(blocks),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// Measures copying the same generated description, so validation times can be read against it.
void BM_CopyGenerated(benchmark::State& state) {
  const SystemIr system = generated(state.range(0));
  for (auto _ : state) {
    SystemIr copy = system;
    benchmark::DoNotOptimize(copy);
  }
  per_block(state, state.range(0));
}
BENCHMARK(BM_CopyGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ValidateGenerated(benchmark::State& state) {
  (void)op_registry();
  // The description is generated before the timed loop, so only the copy or the validation is
  // measured.
  const SystemIr system = generated(state.range(0));
  for (auto _ : state) {
    std::vector<Diagnostic> diagnostics = validate(system);
    // A run that produces any diagnostic is reported as an error instead of a timing.
    if (!diagnostics.empty()) state.SkipWithError("the generated description should be clean");
    benchmark::DoNotOptimize(diagnostics);
  }
  per_block(state, state.range(0));
}
BENCHMARK(BM_ValidateGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A reference to block c's input x, using the same path that one_output declares for that input.
ExprNode input_ref() {
  ExprNode::Signal s;
  s.name = "x";
  s.path = "Root.c::x";
  s.signal_kind = SignalKind::Input;
  return ExprNode(std::move(s));
}

ExprNode add(const ExprNode& a, const ExprNode& b) {
  ExprNode::Expr e;
  e.op = "add";
  e.args = {a, b};
  return ExprNode(std::move(e));
}

// Wraps an expression as output y of a single block "c" of type "Chain" stored under "Root.c". The
// block declares input x so the references to Root.c::x resolve.
SystemIr one_output(ExprNode expr) {
  SystemIr root;
  BlockIr block;
  block.name = "c";
  block.type_id = "Chain";
  PortDecl x;
  x.port.name = "x";
  x.port.path = "Root.c::x";
  block.inputs.emplace("x", x);
  PortDecl y;
  y.port.name = "y";
  y.port.path = "Root.c::y";
  y.kind = SignalKind::Output;
  block.outputs.emplace("y", y);
  block.output_exprs.emplace("y", std::move(expr));
  root.blocks.emplace("Root.c", std::move(block));
  return root;
}

// s = s + x, a million times.
void BM_ValidateChain(benchmark::State& state) {
  (void)op_registry();
  const ExprNode x = input_ref();
  ExprNode s = x;
  // Each step nests the previous sum as the left argument. After n steps the expression is n adds
  // deep and refers to x n + 1 times; with the argument of one million that is a million levels of
  // nesting.
  for (std::int64_t i = 0; i < state.range(0); ++i) s = add(s, x);
  const SystemIr system = one_output(std::move(s));
  for (auto _ : state) benchmark::DoNotOptimize(validate(system));
  // Same inverted rate as per_block, but divided by the number of add nodes, giving time per node.
  state.counters["per_node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_ValidateChain)->Arg(1000000)->Unit(benchmark::kMillisecond);

// x = x + x, forty times: 2^40 occurrences of x in 41 distinct nodes.
void BM_ValidateShared(benchmark::State& state) {
  (void)op_registry();
  ExprNode x = input_ref();
  // Both arguments are the previous node. After n steps the unfolded tree has 2^n leaves; for n =
  // 40 that is 1,099,511,627,776 occurrences over only 41 distinct nodes.
  for (std::int64_t i = 0; i < state.range(0); ++i) x = add(x, x);
  const SystemIr system = one_output(std::move(x));
  for (auto _ : state) benchmark::DoNotOptimize(validate(system));
}
// Reported in microseconds, unlike the other runs, and with no per-node counter.
BENCHMARK(BM_ValidateShared)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestavo
