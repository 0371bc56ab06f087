// Artifact save and load beside zstd alone, measured in the same iterations,
// on compiled plans: the generated model of
// tests/cpp/testing/system_ir_generator.hpp at 10^4 and 10^5 blocks, and
// every artifact named in KESTAVO_ARTIFACT_FILES (paths separated by ':',
// such as the chains and trees compiled from Python that
// `bench/plan_scale.py --save-artifacts DIR` writes):
//   BM_Save/<input>    write_artifact (encode from the plan, then compress);
//                      beside it, zstd's one-shot compression at level 3 of
//                      the same CBOR document (ZSTD_compressCCtx)
//   BM_Load/<input>    read_artifact (decode while decompressing); beside
//                      it, zstd's one-shot decompression of the same
//                      artifact (ZSTD_decompressDCtx) into a buffer of the
//                      document's size
//   BM_Encode/<input>  the CBOR document alone
//   BM_Decode/<input>  the plan read from the uncompressed document alone
// The baselines run in their best mode: one context and one output buffer,
// both used once before timing, serve every call. The plan read is released
// outside the timed region, as the baseline's buffer is kept. Times are the
// thread's CPU time, so that other work on a shared machine does not count.
// Counters: zstd_ms (the baseline per call), x_zstd (the plan's time over the
// baseline's in the same iterations), doc_bytes, artifact_bytes, zstd_bytes
// (the baseline's frame). The goals are save at most 2.5x and load at most 5x
// zstd alone.
// KESTAVO_ARTIFACT_DOC=<path> saves the generated 10^5 document.

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "artifact/artifact.hpp"
#include "compiler/compile.hpp"
#include "testing/system_ir_generator.hpp"
#include "bench_support.hpp"

namespace kestavo {
namespace {

constexpr int kLevel = 3;

// The calling thread's CPU time in seconds.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Input {
  CompiledPlan plan;
  std::string document;  // the envelope's CBOR document
  std::string artifact;  // the compressed artifact
};

Input generated(std::size_t blocks) {
  test::GeneratedSystemShape shape;
  shape.blocks = blocks;
  Input in;
  in.plan = kestavo_bench::must(compile_system_ir_inner(test::generate_system_ir(shape)));
  in.document = encode_artifact_document(in.plan).value();
  in.artifact = write_artifact(in.plan).value();
  if (blocks == 100000) kestavo_bench::save_document_if_asked("KESTAVO_ARTIFACT_DOC", in.document);
  return in;
}

Input from_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  Input in;
  in.artifact.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  auto plan = read_artifact(in.artifact);
  if (!plan.ok()) throw std::runtime_error(path + ": " + plan.error().text);
  in.plan = std::move(plan).value();
  in.document = encode_artifact_document(in.plan).value();
  return in;
}

// How to make each input, by name, in the order they run.
std::vector<std::pair<std::string, std::function<Input()>>>& sources() {
  static std::vector<std::pair<std::string, std::function<Input()>>> all;
  return all;
}

// One input at a time is held: the large ones take gigabytes.
const Input& input(const std::string& name) {
  static std::optional<std::pair<std::string, Input>> held;
  if (held && held->first == name) return held->second;
  held.reset();
  for (const auto& [n, make] : sources()) {
    if (n == name) return held.emplace(name, make()).second;
  }
  throw std::runtime_error("no input " + name);
}

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

void report(benchmark::State& state, const Input& in, double own, double baseline) {
  const double n = static_cast<double>(state.iterations());
  if (baseline > 0) {
    state.counters["zstd_ms"] = baseline / n * 1e3;
    state.counters["x_zstd"] = own / baseline;
  }
  state.counters["doc_bytes"] = static_cast<double>(in.document.size());
  state.counters["artifact_bytes"] = static_cast<double>(in.artifact.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.document.size()));
}

// Each iteration runs `own` (timed: a plan step giving an ArtifactResult,
// whose value is released outside the timed region) and then `baseline`.
template <class Own, class Baseline>
void time_beside(benchmark::State& state, const Input& in, Own&& own, Baseline&& baseline) {
  double own_s = 0, baseline_s = 0;
  for (auto _ : state) {
    const double t0 = cpu_now();
    auto result = own();
    const double t1 = cpu_now();
    benchmark::DoNotOptimize(baseline());
    const double t2 = cpu_now();
    if (!result.ok()) return state.SkipWithError(result.error().text.c_str());
    benchmark::DoNotOptimize(result);
    state.SetIterationTime(t1 - t0);
    own_s += t1 - t0;
    baseline_s += t2 - t1;
  }
  report(state, in, own_s, baseline_s);
}

void BM_Save(benchmark::State& state, const std::string& name) {
  const Input& in = input(name);
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  std::string out(ZSTD_compressBound(in.document.size()), '\0');
  auto compress = [&] {
    return ZSTD_compressCCtx(cctx.get(), out.data(), out.size(), in.document.data(), in.document.size(), kLevel);
  };
  const std::size_t zstd_bytes = compress();
  if (ZSTD_isError(zstd_bytes)) return state.SkipWithError(ZSTD_getErrorName(zstd_bytes));
  time_beside(state, in, [&] { return write_artifact(in.plan); }, compress);
  state.counters["zstd_bytes"] = static_cast<double>(zstd_bytes);
}

void BM_Load(benchmark::State& state, const std::string& name) {
  const Input& in = input(name);
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  std::string out(in.document.size(), '\0');
  auto decompress = [&] {
    return ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), in.artifact.data(), in.artifact.size());
  };
  const std::size_t size = decompress();
  if (ZSTD_isError(size)) return state.SkipWithError(ZSTD_getErrorName(size));
  if (out != in.document) return state.SkipWithError("the artifact does not hold the plan's document");
  time_beside(state, in, [&] { return read_artifact(in.artifact); }, decompress);
}

void BM_Encode(benchmark::State& state, const std::string& name) {
  const Input& in = input(name);
  for (auto _ : state) {
    const double t0 = cpu_now();
    auto document = encode_artifact_document(in.plan);
    state.SetIterationTime(cpu_now() - t0);
    benchmark::DoNotOptimize(document);
  }
  report(state, in, 0, 0);
}

void BM_Decode(benchmark::State& state, const std::string& name) {
  const Input& in = input(name);
  for (auto _ : state) {
    const double t0 = cpu_now();
    auto plan = read_artifact_document(in.document);
    state.SetIterationTime(cpu_now() - t0);
    if (!plan.ok()) return state.SkipWithError(plan.error().text.c_str());
    benchmark::DoNotOptimize(plan);
  }
  report(state, in, 0, 0);
}

int register_inputs() {
  for (std::size_t blocks : {std::size_t{10000}, std::size_t{100000}}) {
    sources().emplace_back("generated/" + std::to_string(blocks), [blocks] { return generated(blocks); });
  }
  if (const char* files = std::getenv("KESTAVO_ARTIFACT_FILES")) {
    std::string list = files;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string path = list.substr(start, end - start);
      start = end + 1;
      if (path.empty()) continue;
      std::string stem = path.substr(path.rfind('/') + 1);
      stem = stem.substr(0, stem.rfind('.'));
      sources().emplace_back("file/" + stem, [path] { return from_file(path); });
    }
  }
  using Fn = void (*)(benchmark::State&, const std::string&);
  const std::pair<const char*, Fn> kinds[] = {
      {"BM_Save/", BM_Save}, {"BM_Load/", BM_Load}, {"BM_Encode/", BM_Encode}, {"BM_Decode/", BM_Decode}};
  for (const auto& [name, make] : sources()) {
    for (const auto& [prefix, fn] : kinds) {
      benchmark::RegisterBenchmark((prefix + name).c_str(), fn, name)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}

[[maybe_unused]] const int registered = register_inputs();

}  // namespace
}  // namespace kestavo
