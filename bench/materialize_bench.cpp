// Materialisation and the execution plan on generated descriptions
// (tests/cpp/testing/system_ir_generator.hpp), at 10^3, 10^4 and 10^5
// blocks:
//   chain  one subsystem holding a chain of blocks, block i feeding i + 1;
//   tree   subsystems of subsystems, eight children each, one block per
//          system, every value passed through the subsystems' ports.
// Copying the description (BM_Copy*) is the baseline the passes are
// compared with: materialisation reads it once and builds more than a copy.
// BM_Plan* times execution_plan_from_analysis alone, on the products of the
// earlier passes.

#include <benchmark/benchmark.h>

#include <utility>

#include "compiler/execution_plan.hpp"
#include "compiler/layout.hpp"
#include "compiler/materialize.hpp"
#include "compiler/routing.hpp"
#include "compiler/schedule.hpp"
#include "testing/system_ir_generator.hpp"
#include "bench_support.hpp"

namespace kestavo {
namespace {

using kestavo_bench::must;

SystemIr chain(std::size_t n) {
  return test::generate_system_ir({.blocks = n, .subsystems = 1, .resources_per_subsystem = 0});
}
SystemIr tree(std::size_t n) { return test::generate_tree_system_ir(n, 8); }

template <SystemIr (*Make)(std::size_t)>
void BM_Copy(benchmark::State& state) {
  const SystemIr root = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    SystemIr copy = root;
    benchmark::DoNotOptimize(copy);
  }
  state.SetComplexityN(state.range(0));
}

template <SystemIr (*Make)(std::size_t)>
void BM_Materialize(benchmark::State& state) {
  const SystemIr root = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Topology topology;
    MaterializedMaps maps;
    must(materialize_topology(root, topology, maps));
    benchmark::DoNotOptimize(maps);
  }
  state.SetComplexityN(state.range(0));
}

template <SystemIr (*Make)(std::size_t)>
void BM_Plan(benchmark::State& state) {
  const SystemIr root = Make(static_cast<std::size_t>(state.range(0)));
  Topology topology;
  MaterializedMaps maps;
  must(materialize_topology(root, topology, maps));
  const Routing routing = must(build_routing(topology));
  const VectorLayout layout = must(vector_layout_from_topology(topology, topology.root()));
  const ExecutionSchedule schedule = must(build_schedule(topology, routing.routes));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        must(execution_plan_from_analysis(topology, routing.routes, schedule.order, layout, maps.block_interfaces)));
  state.SetComplexityN(state.range(0));
}

#define KS_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity()
BENCHMARK(BM_Copy<chain>) KS_SIZES;
BENCHMARK(BM_Materialize<chain>) KS_SIZES;
BENCHMARK(BM_Plan<chain>) KS_SIZES;
BENCHMARK(BM_Copy<tree>) KS_SIZES;
BENCHMARK(BM_Materialize<tree>) KS_SIZES;
BENCHMARK(BM_Plan<tree>) KS_SIZES;

}  // namespace
}  // namespace kestavo
