// Artifact save and load against the compression layer alone, on compiled
// plans of 10^4 and 10^5 generated blocks, in the same run:
//   BM_Save        write_artifact (encode from the plan, then compress)
//   BM_Compress    zstd_compress of the same CBOR document alone
//   BM_Encode      the CBOR document alone
//   BM_Load        read_artifact (decode while decompressing)
//   BM_Decompress  the same frame decompressed alone, in the same steps
//   BM_Decode      the plan read from the uncompressed document alone
// Counters: document and artifact sizes in bytes. The goals are save at most
// 2x compression alone and load at most 3x decompression alone.
// KESTAVO_ARTIFACT_DOC=<path> saves the 10^5 document for the Python baselines.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "artifact/artifact.hpp"
#include "artifact/zstd_stream.hpp"
#include "compiler/compile.hpp"
#include "testing/system_ir_generator.hpp"
#include "bench_support.hpp"

namespace kestavo {
namespace {

struct Input {
  CompiledPlan plan;
  std::string document;
  std::string artifact;
};

const Input& input(std::size_t blocks) {
  static std::map<std::size_t, Input> cache;
  auto it = cache.find(blocks);
  if (it != cache.end()) return it->second;
  testing::GeneratedSystemShape shape;
  shape.blocks = blocks;
  Input in;
  in.plan = kestavo_bench::must(compile_system_ir_inner(testing::generate_system_ir(shape)));
  in.document = encode_artifact_document(in.plan).value();
  in.artifact = write_artifact(in.plan).value();
  if (blocks == 100000) kestavo_bench::save_document_if_asked("KESTAVO_ARTIFACT_DOC", in.document);
  return cache.emplace(blocks, std::move(in)).first->second;
}

void sizes(benchmark::State& state, const Input& in) {
  state.counters["doc_bytes"] = static_cast<double>(in.document.size());
  state.counters["artifact_bytes"] = static_cast<double>(in.artifact.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.document.size()));
}

void BM_Save(benchmark::State& state) {
  const Input& in = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(write_artifact(in.plan).value());
  sizes(state, in);
}

void BM_Compress(benchmark::State& state) {
  const Input& in = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zstd_compress(in.document).value());
  sizes(state, in);
}

void BM_Encode(benchmark::State& state) {
  const Input& in = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(encode_artifact_document(in.plan).value());
  sizes(state, in);
}

void BM_Load(benchmark::State& state) {
  const Input& in = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto plan = read_artifact(in.artifact);
    if (!plan.ok()) state.SkipWithError(plan.error().text.c_str());
    benchmark::DoNotOptimize(plan);
  }
  sizes(state, in);
}

void BM_Decompress(benchmark::State& state) {
  const Input& in = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ZstdStreamDecoder d(in.artifact);
    std::string out;
    while (d.fill(out)) {
    }
    benchmark::DoNotOptimize(out);
  }
  sizes(state, in);
}

void BM_Decode(benchmark::State& state) {
  const Input& in = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read_artifact_document(in.document).value());
  sizes(state, in);
}

BENCHMARK(BM_Save)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestavo
