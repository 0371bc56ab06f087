// Throughput of the expression JSON writer and reader on a large document,
// and of the generic JSON value reader on the same text.
//
// The document is a list of authored equations: each an expression signal
// wrapping a small tree of operations over declared signals and literals,
// about 6 MB in all. Set KESTAVO_JSON_BENCH_DOC to a path to have the text
// saved there (bench/json_vs_python.py times Python's json.loads on it).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"
#include "ir/expr.hpp"
#include "ir/expr_json.hpp"
#include "heap_meter.hpp"
#include "bench_support.hpp"

namespace kestavo {
namespace {

using kestavo_bench::HeapMeter;

// Nodes in the document, for the per-node heap figures.
double document_nodes();

ExprNode input(int block, int port) {
  ExprNode::Signal s;
  s.name = std::string("u").append(std::to_string(port));
  s.path = std::string("Root.plant.block").append(std::to_string(block)).append("::").append(s.name);
  s.signal_kind = SignalKind::Input;
  s.dim = Dimension::vector(3);
  s.unit = std::string(1, 'm');
  return ExprNode(std::move(s));
}

ExprNode literal(double v) {
  return ExprNode(ExprNode::Literal{DType::Float, Dimension::vector(3),
                                    JsonValue(JsonValue::Array{JsonValue(v), JsonValue(v * 0.5), JsonValue(-v)})});
}

ExprNode op(const char* name, std::vector<ExprNode> args, int id) {
  ExprNode::Expr e;
  e.op = std::string(name);
  e.args = std::move(args);
  e.expr_id = std::string(1, 'e').append(std::to_string(id));
  ExprNode::Signal s;
  s.name = std::string(name);
  s.signal_kind = SignalKind::Expr;
  s.dim = Dimension::vector(3);
  s.expr_id = e.expr_id;
  s.expr = ExprNode(std::move(e));
  return ExprNode(std::move(s));
}

// y = (u0 * 0.25 + u1) - (u2 * 1.5) * u0, per block.
ExprNode equation(int block, int& id) {
  const ExprNode u0 = input(block, 0), u1 = input(block, 1), u2 = input(block, 2);
  ExprNode a = op("mul", {u0, literal(0.25 + block)}, ++id);
  ExprNode b = op("add", {a, u1}, ++id);
  ExprNode c = op("mul", {u2, literal(1.5)}, ++id);
  ExprNode d = op("mul", {c, u0}, ++id);
  return op("sub", {b, d}, ++id);
}

const std::string& document() {
  static const std::string text = [] {
    std::vector<ExprNode> items;
    int id = 0;
    for (int block = 0; block < 3000; ++block) items.push_back(equation(block, id));
    std::string out = to_expr_json(ExprNode(ExprNode::List{std::move(items)}));
    kestavo_bench::save_document_if_asked("KESTAVO_JSON_BENCH_DOC", out);
    return out;
  }();
  return text;
}

double document_nodes() {
  static const double n = [] {
    auto node = parse_expr_json(document());
    return static_cast<double>(kestavo_bench::count_nodes(*node));
  }();
  return n;
}

// The same document with every object's keys sorted (the tag among them),
// as a generic JSON tool writes it. KESTAVO_JSON_BENCH_SORTED_DOC saves it.
const std::string& sorted_document() {
  static const std::string text = [] {
    auto value = read_json_document(document(), [](JsonReader& r) { return r.read_value(); });
    std::string out = to_json_text(*value);
    kestavo_bench::save_document_if_asked("KESTAVO_JSON_BENCH_SORTED_DOC", out);
    return out;
  }();
  return text;
}

void BM_ExprJsonReadSorted(benchmark::State& state) {
  const std::string& text = sorted_document();
  const HeapMeter heap;
  for (auto _ : state) {
    auto node = parse_expr_json(text);
    if (!node.ok()) state.SkipWithError(node.error().to_string().c_str());
    benchmark::DoNotOptimize(node);
  }
  heap.report(state, static_cast<double>(state.iterations()) * document_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExprJsonReadSorted)->Unit(benchmark::kMillisecond);

void BM_ExprJsonRead(benchmark::State& state) {
  const std::string& text = document();
  const HeapMeter heap;
  for (auto _ : state) {
    auto node = parse_expr_json(text);
    if (!node.ok()) state.SkipWithError(node.error().to_string().c_str());
    benchmark::DoNotOptimize(node);
  }
  state.counters["nodes"] = document_nodes();
  heap.report(state, static_cast<double>(state.iterations()) * document_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExprJsonRead)->Unit(benchmark::kMillisecond);

// The same text read through the buffered content, the way every node goes
// whose text is not in the writer's shape.
void BM_ExprJsonReadBuffered(benchmark::State& state) {
  const std::string& text = document();
  const HeapMeter heap;
  for (auto _ : state) {
    auto node = read_json_document(text, [](JsonReader& r) { return read_expr_buffered_json(r); });
    if (!node.ok()) state.SkipWithError(node.error().to_string().c_str());
    benchmark::DoNotOptimize(node);
  }
  heap.report(state, static_cast<double>(state.iterations()) * document_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExprJsonReadBuffered)->Unit(benchmark::kMillisecond);

void BM_ExprJsonWrite(benchmark::State& state) {
  const std::string& text = document();
  auto node = parse_expr_json(text);
  std::string out;
  out.reserve(text.size());
  const HeapMeter heap;
  for (auto _ : state) {
    out.clear();
    JsonWriter w(out);
    write_json(w, *node);
    benchmark::DoNotOptimize(out.data());
  }
  heap.report(state, static_cast<double>(state.iterations()) * document_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExprJsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonValueRead(benchmark::State& state) {
  const std::string& text = document();
  const HeapMeter heap;
  for (auto _ : state) {
    auto value = read_json_document(text, [](JsonReader& r) { return r.read_value(); });
    benchmark::DoNotOptimize(value);
  }
  heap.report(state, static_cast<double>(state.iterations()) * document_nodes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonValueRead)->Unit(benchmark::kMillisecond);

void BM_JsonSkip(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto r = read_json_document(text, [](JsonReader& reader) -> JsonResult<int> {
      KS_TRY_VOID(reader.skip_value());
      return 0;
    });
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonSkip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestavo
