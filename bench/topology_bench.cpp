// Routing, layout and schedule on topologies built directly through the
// Topology API, at 10^3, 10^4 and 10^5 blocks:
//   chain        block i feeds block i + 1 directly (one state and one
//                parameter per block, so the layout has work to do);
//   passthrough  a source block, n sibling subsystems whose input drives
//                their output, wired from the last subsystem back to the
//                first, and a sink block: every routing walk would run to
//                the far end without shared work;
//   ring         the chain closed into a loop: the schedule fails with the
//                algebraic loop, component search and message included.
// Size 2 * 10^5 is there to show growth once the data no longer fits in
// the caches.
// Building the topology is timed separately (BM_Build*) as the baseline the
// passes are compared with.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compiler/layout.hpp"
#include "compiler/routing.hpp"
#include "compiler/schedule.hpp"
#include "topology/topology.hpp"
#include "bench_support.hpp"

namespace kestavo {
namespace {

using kestavo_bench::must;

Topology chain(int n, bool ring) {
  Topology t;
  std::vector<PortId> ins, outs;
  for (int i = 0; i < n; ++i) {
    const BlockId b = must(t.add_block(t.root(), "b" + std::to_string(i)));
    ins.push_back(must(t.add_port_to_block(b, "u", PortKind::input(), Dimension::vector(3), DType::Float)));
    outs.push_back(must(t.add_port_to_block(b, "y", PortKind::output(OutputSource::Input), Dimension::vector(3),
                                            DType::Float)));
    must(t.add_port_to_block(b, "x", PortKind::state(Manifold::Euclidean), Dimension::vector(3), DType::Float));
    must(t.add_port_to_block(b, "k", PortKind::param(), Dimension::scalar(), DType::Float));
  }
  const PortId u = must(t.add_input_to_system(t.root(), "u", Dimension::vector(3), DType::Float));
  must(t.connect(ring ? outs[n - 1] : u, ins[0]));
  for (int i = 0; i + 1 < n; ++i) must(t.connect(outs[i], ins[i + 1]));
  return t;
}

Topology passthrough(int n) {
  Topology t;
  const BlockId src = must(t.add_block(t.root(), "src"));
  const PortId o = must(t.add_port_to_block(src, "y", PortKind::output(OutputSource::Input), Dimension::scalar(),
                                            DType::Float));
  std::vector<PortId> ins, outs;
  for (int i = 0; i < n; ++i) {
    const SystemId s = must(t.add_subsystem(t.root(), "s" + std::to_string(i)));
    ins.push_back(must(t.add_input_to_system(s, "a", Dimension::scalar(), DType::Float)));
    outs.push_back(must(t.add_output_to_system(s, "y", Dimension::scalar(), DType::Float)));
    must(t.connect(ins.back(), outs.back()));
  }
  for (int i = n - 1; i > 0; --i) must(t.connect(outs[i], ins[i - 1]));
  must(t.connect(o, ins[n - 1]));
  const BlockId sink = must(t.add_block(t.root(), "sink"));
  const PortId in = must(t.add_port_to_block(sink, "u", PortKind::input(), Dimension::scalar(), DType::Float));
  must(t.connect(outs[0], in));
  return t;
}

void BM_BuildChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(chain(n, false));
  state.SetComplexityN(n);
}

void BM_BuildPassthrough(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(passthrough(n));
  state.SetComplexityN(n);
}

void BM_RoutingChain(benchmark::State& state) {
  const Topology t = chain(static_cast<int>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(must(build_routing(t)));
  state.SetComplexityN(state.range(0));
}

void BM_RoutingPassthrough(benchmark::State& state) {
  const Topology t = passthrough(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(must(build_routing(t)));
  state.SetComplexityN(state.range(0));
}

// Without shared work between walks: each sink port resolved on its own.
// Quadratic on this wiring; run at the two smaller sizes only, to show what
// the shared walks of the routing pass save.
void BM_UnsharedWalksPassthrough(benchmark::State& state) {
  const Topology t = passthrough(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t routed = 0;
    for (auto [port, data] : t.ports())
      if (const PortId* source = t.connections().get(port)) routed += must(t.resolve_source(*source)).idx != 0;
    benchmark::DoNotOptimize(routed);
  }
  state.SetComplexityN(state.range(0));
}

void BM_LayoutChain(benchmark::State& state) {
  const Topology t = chain(static_cast<int>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(must(vector_layout_from_topology(t, t.root())));
  state.SetComplexityN(state.range(0));
}

void BM_ScheduleChain(benchmark::State& state) {
  const Topology t = chain(static_cast<int>(state.range(0)), false);
  const Routing routing = must(build_routing(t));
  for (auto _ : state) benchmark::DoNotOptimize(must(build_schedule(t, routing.routes)));
  state.SetComplexityN(state.range(0));
}

void BM_ScheduleRing(benchmark::State& state) {
  const Topology t = chain(static_cast<int>(state.range(0)), true);
  const Routing routing = must(build_routing(t));
  for (auto _ : state) {
    Result<ExecutionSchedule> r = build_schedule(t, routing.routes);
    if (r.ok()) state.SkipWithError("the ring was not refused");
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

#define KS_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)->Complexity()
BENCHMARK(BM_BuildChain) KS_SIZES;
BENCHMARK(BM_BuildPassthrough) KS_SIZES;
BENCHMARK(BM_RoutingChain) KS_SIZES;
BENCHMARK(BM_RoutingPassthrough) KS_SIZES;
BENCHMARK(BM_UnsharedWalksPassthrough)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LayoutChain) KS_SIZES;
BENCHMARK(BM_ScheduleChain) KS_SIZES;
BENCHMARK(BM_ScheduleRing) KS_SIZES;

}  // namespace
}  // namespace kestavo
