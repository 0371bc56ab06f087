// Cost of copying a large system description (the compiler works on a copy
// of the builder's) and of indexing its signals, each against a baseline
// that does the least the operation must do.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ir/block_interface.hpp"
#include "ir/system_ir.hpp"
#include "testing/system_ir_generator.hpp"

namespace kestavo {
namespace {

const SystemIr& model() {
  static const SystemIr system = test::generate_system_ir();
  return system;
}

std::size_t port_count(const SystemIr& system) {
  std::size_t n = 0;
  for_each_system_depth_first(system, [&](const SystemIr& s) {
    n += s.system_inputs.size() + s.system_outputs.size();
    for (const auto& [key, b] : s.blocks)
      n += b.inputs.size() + b.outputs.size() + b.states.size() + b.discrete_states.size() + b.params.size();
  });
  return n;
}

void BM_CopyDescription(benchmark::State& state) {
  const SystemIr& system = model();
  for (auto _ : state) {
    SystemIr copy = system;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["blocks"] = 100000;
}
BENCHMARK(BM_CopyDescription)->Unit(benchmark::kMillisecond);

// Baseline: the same blocks copied as one flat map, no hierarchy.
void BM_CopyFlatBlockMap(benchmark::State& state) {
  BlockIrMap flat;
  collect_blocks(model(), flat);
  for (auto _ : state) {
    BlockIrMap copy = flat;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyFlatBlockMap)->Unit(benchmark::kMillisecond);

void BM_CollectSignals(benchmark::State& state) {
  const SystemIr& system = model();
  for (auto _ : state) {
    IrSignalIndex index;
    collect_signals(system, index);
    benchmark::DoNotOptimize(index);
  }
  state.counters["signals"] = static_cast<double>(port_count(system));
}
BENCHMARK(BM_CollectSignals)->Unit(benchmark::kMillisecond);

// Baseline: every signal path copied once into a list.
void BM_CopySignalPaths(benchmark::State& state) {
  const SystemIr& system = model();
  const std::size_t n = port_count(system);
  for (auto _ : state) {
    std::vector<std::string> paths;
    paths.reserve(n);
    for_each_system_depth_first(system, [&](const SystemIr& s) {
      for (const auto& p : s.system_inputs) paths.push_back(p.port.path);
      for (const auto& p : s.system_outputs) paths.push_back(p.port.path);
      for (const auto& [key, b] : s.blocks)
        for (const PortDeclMap* m : {&b.inputs, &b.outputs, &b.states, &b.discrete_states, &b.params})
          for (const auto& [name, d] : *m) paths.push_back(d.port.path);
    });
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(BM_CopySignalPaths)->Unit(benchmark::kMillisecond);

void BM_BlockInterfaces(benchmark::State& state) {
  BlockIrMap flat;
  collect_blocks(model(), flat);
  for (auto _ : state) {
    // Into one store, as a compile derives them.
    BlockInterfaces interfaces;
    interfaces.reserve(flat.size());
    for (const auto& [key, block] : flat) add_block_interface(block, interfaces);
    std::size_t inputs = 0;
    for (const BlockInterfaceRef iface : interfaces) {
      for (const auto& [name, out] : iface.get<"outputs">()) inputs += out.get<"source">() == OutputSource::Input;
    }
    benchmark::DoNotOptimize(inputs);
  }
}
BENCHMARK(BM_BlockInterfaces)->Unit(benchmark::kMillisecond);

// 10^5 levels of subsystems, one small block each: copy and teardown.
void BM_CopyDeepNesting(benchmark::State& state) {
  SystemIr root;
  SystemIr* level = &root;
  for (int i = 0; i < 100000; ++i) {
    level->connections.push_back({"a", "b"});
    level = &level->subsystems.emplace("s", SystemIr{}).first->second;
  }
  for (auto _ : state) {
    SystemIr copy = root;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyDeepNesting)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestavo
