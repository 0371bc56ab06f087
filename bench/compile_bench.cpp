// The whole compile (compile_system_ir_inner) on generated descriptions of
// 10^3, 10^4 and 10^5 blocks, in three shapes:
//   chain      a root-level chain of direct-feedthrough blocks, block i
//              reading the output of block i - 1 (every other block also
//              has a state);
//   tree       nested subsystems of fan-out 10, one block per system, every
//              value passed through subsystem ports
//              (tests/cpp/testing/system_ir_generator.hpp);
//   chain_jac  the chain with Jacobian queries: one of the last output with
//              respect to the root input, and one over every 100 blocks.
// BM_Compile gives the time per compile (and per block: items/s); the
// growth from 10^3 to 10^5 is the ratio of two rows. BM_Passes runs the
// driver's steps one by one at every size and reports each step's share in
// milliseconds per compile as counters (the compile context as "context",
// the expansion of the Jacobian queries into it as "jacobian").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "compiler/compile.hpp"
#include "compiler/context.hpp"
#include "compiler/execution_plan.hpp"
#include "compiler/jacobian.hpp"
#include "compiler/layout.hpp"
#include "compiler/materialize.hpp"
#include "compiler/programs.hpp"
#include "compiler/routing.hpp"
#include "compiler/schedule.hpp"
#include "compiler/slices.hpp"
#include "compiler/validate.hpp"
#include "ir/op_registry.hpp"
#include "model/path.hpp"
#include "testing/system_ir_generator.hpp"
#include "bench_support.hpp"

namespace kestavo {
namespace {

using kestavo_bench::must;

std::string block_path(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "Root.b%zu", i);
  return name;
}

// Block i: input u, parameter k, output y = k * u; even blocks also hold a
// state x with dx/dt = k * u - x.
BlockIr chain_block(const std::string& path, std::size_t i) {
  using namespace test::generated_detail;
  BlockIr b;
  b.name = path.substr(path.rfind('.') + 1);
  b.type_id = i % 2 == 0 ? "Lag" : "Gain";
  const Dimension v3 = Dimension::vector(3);
  PortDecl u = port(path, "u", SignalKind::Input, v3);
  PortDecl y = port(path, "y", SignalKind::Output, v3);
  PortDecl k = port(path, "k", SignalKind::Param, Dimension::scalar());
  b.output_exprs.emplace("y", op("mul", ref(k), ref(u)));
  if (i % 2 == 0) {
    PortDecl x = port(path, "x", SignalKind::State, v3);
    b.dynamics.emplace(x.port.path, op("sub", op("mul", ref(k), ref(u)), ref(x)));
    b.states.emplace("x", std::move(x));
  }
  b.inputs.emplace("u", std::move(u));
  b.outputs.emplace("y", std::move(y));
  b.params.emplace("k", std::move(k));
  return b;
}

SystemIr chain(std::size_t n) {
  using namespace test::generated_detail;
  SystemIr root;
  root.name = "chain";
  root.system_inputs.push_back(system_port("Root", "u", SignalKind::SystemInput));
  root.system_outputs.push_back(system_port("Root", "y", SignalKind::SystemOutput));
  std::string previous = "Root::u";
  for (std::size_t i = 0; i < n; ++i) {
    std::string path = block_path(i);
    root.connections.push_back({previous, make_port_path(path, "u")});
    previous = make_port_path(path, "y");
    BlockIr block = chain_block(path, i);
    root.blocks.emplace(std::move(path), std::move(block));
  }
  root.connections.push_back({previous, "Root::y"});
  return root;
}

void add_query(SystemIr& root, std::string name, std::string output, std::string wrt) {
  JacobianRequestIr request;
  request.name = std::move(name);
  request.scope_path = "Root";
  request.block_path = make_block_path("Root", request.name);
  request.result_path = make_port_path(request.block_path, "value");
  request.output_path = std::move(output);
  request.wrt_path = std::move(wrt);
  request.output_dim = Dimension::vector(3);
  request.wrt_dim = Dimension::vector(3);
  BlockIr block;
  block.name = request.name;
  block.type_id = "Jacobian";
  PortDecl value;
  value.port.name = "value";
  value.port.path = request.result_path;
  value.port.dim = Dimension::matrix(3, 3);
  value.kind = SignalKind::Output;
  block.outputs.emplace("value", std::move(value));
  std::string key = request.block_path;
  block.jacobian = std::move(request);
  root.blocks.emplace(std::move(key), std::move(block));
}

SystemIr chain_jac(std::size_t n) {
  SystemIr root = chain(n);
  add_query(root, "jac_all", make_port_path(block_path(n - 1), "y"), "Root::u");
  for (std::size_t first = 0; first + 100 <= n; first += 100) {
    add_query(root, "jac_" + std::to_string(first), make_port_path(block_path(first + 99), "y"),
              make_port_path(block_path(first), "u"));
  }
  return root;
}

SystemIr tree(std::size_t n) { return test::generate_tree_system_ir(n, 10); }

template <SystemIr (*Make)(std::size_t)>
void BM_Compile(benchmark::State& state) {
  const SystemIr root = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    CompiledPlan plan = must(compile_system_ir_inner(root));
    if (!plan.diagnostics.empty()) throw std::runtime_error(plan.diagnostics.front().message);
    benchmark::DoNotOptimize(plan);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

// The driver's steps one at a time, each timed on its own; the release of
// everything the steps made as "release".
template <SystemIr (*Make)(std::size_t)>
void BM_Passes(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const SystemIr original = Make(static_cast<std::size_t>(state.range(0)));
  const char* names[] = {"context", "jacobian", "validate", "materialize", "programs", "routing",   "layout",
                         "schedule", "plan",     "slices",   "effects",     "resources", "release"};
  constexpr std::size_t kSteps = sizeof names / sizeof names[0];
  double totals[kSteps] = {};
  bool has_queries = false;
  for_each_system_depth_first(original, [&has_queries](const SystemIr& s) {
    for (const auto& [key, block] : s.blocks) has_queries = has_queries || block.jacobian.has_value();
  });
  for (auto _ : state) {
    std::size_t step = 0;
    Clock::time_point last = Clock::now();
    auto lap = [&] {
      const Clock::time_point now = Clock::now();
      totals[step++] += std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
    };
    {
      // As the driver: the context, then, only when a block asks for a
      // Jacobian, the queries expanded into it.
      std::optional<CompileContext> context(build_compile_context(original));
      lap();
      std::vector<JacobianPlan> jacobian_plans;
      if (has_queries) jacobian_plans = must(prepare_jacobian_queries(*context));
      lap();
      const SystemIr& root = original;
      (void)op_registry();
      if (!validate(*context).empty()) throw std::runtime_error("diagnostics");
      lap();
      Topology topology;
      MaterializedMaps maps;
      must(materialize_topology(*context, topology, maps));
      lap();
      // As the driver: the programs read the context, which goes after.
      const BlockProgramMap programs = build_block_programs(*context, maps.block_interfaces);
      const InterfaceGuesses guesses = guess_interfaces(*context, topology, maps.block_interfaces);
      context.reset();
      lap();
      const Routing routing = must(build_routing(topology));
      lap();
      const VectorLayout layout = must(vector_layout_from_topology(topology, topology.root()));
      lap();
      const ExecutionSchedule schedule = must(build_schedule(topology, routing.routes));
      lap();
      const ExecutionPlan plan =
          must(execution_plan_from_analysis(topology, routing.routes, schedule.order, layout, maps.block_interfaces,
                                            &guesses));
      lap();
      ExecutionSlices slices = must(build_execution_slices(topology, plan, programs));
      lap();
      EffectLayout effects = must(build_effect_layout(root));
      lap();
      ResourceIrMap resources = root.all_resources();
      lap();
      benchmark::DoNotOptimize(jacobian_plans);
      benchmark::DoNotOptimize(slices);
      benchmark::DoNotOptimize(effects);
      benchmark::DoNotOptimize(resources);
    }
    lap();  // everything above released, as the plan is
  }
  for (std::size_t i = 0; i < kSteps; ++i) {
    state.counters[names[i]] = benchmark::Counter(totals[i] / static_cast<double>(state.iterations()));
  }
}

#define KS_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity()
BENCHMARK(BM_Compile<chain>) KS_SIZES;
BENCHMARK(BM_Compile<tree>) KS_SIZES;
BENCHMARK(BM_Compile<chain_jac>) KS_SIZES;
#define KS_SPLIT ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Passes<chain>) KS_SPLIT;
BENCHMARK(BM_Passes<tree>) KS_SPLIT;
BENCHMARK(BM_Passes<chain_jac>) KS_SPLIT;

}  // namespace
}  // namespace kestavo
