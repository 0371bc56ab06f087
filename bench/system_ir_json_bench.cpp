// Writing and reading the JSON form of a 10^5-block description (the
// shared generator's), in MB/s of its text. Set KESTAVO_JSON_BENCH_DOC to a
// path to have the text saved there; then
//   python3 bench/json_vs_python.py build/rel/bench/system_ir_json_bench
// times Python's json.loads and json.dumps on the same text in the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ir/system_ir_json.hpp"
#include "testing/system_ir_generator.hpp"
#include "bench_support.hpp"

namespace kestavo {
namespace {

const SystemIr& model() {
  static const SystemIr system = test::generate_system_ir();
  return system;
}

const std::string& document() {
  static const std::string text = [] {
    std::string out = *model().write_json();
    kestavo_bench::save_document_if_asked("KESTAVO_JSON_BENCH_DOC", out);
    return out;
  }();
  return text;
}

void BM_SystemIrSerialize(benchmark::State& state) {
  const SystemIr& system = model();
  const std::size_t size = document().size();
  for (auto _ : state) {
    auto text = system.write_json();
    if (!text.ok()) state.SkipWithError(text.error().message().c_str());
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SystemIrSerialize)->Unit(benchmark::kMillisecond);

void BM_SystemIrDeserialize(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto system = SystemIr::read_json(text);
    if (!system.ok()) state.SkipWithError(system.error().to_string().c_str());
    benchmark::DoNotOptimize(system);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SystemIrDeserialize)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestavo
