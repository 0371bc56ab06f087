#include "artifact/artifact.hpp"

#include <array>
#include <optional>
#include <vector>

#include "artifact/compiled_plan_cbor.hpp"
#include "artifact/zstd_stream.hpp"
#include "codec/cbor_record.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/expr.hpp"

namespace kestavo {

namespace {

constexpr std::array<FieldSpec, 2> kEnvelopeFields{FieldSpec{"schema_version", true}, FieldSpec{"plan", true}};
constexpr RecordSpec kEnvelopeSpec{kEnvelopeFields, "map", ""};

struct Envelope {
  std::uint32_t schema_version = 0;
  CompiledPlan plan;
};

CborResult<Envelope> read_envelope(CborReader& r) {
  Envelope env;
  KS_TRY_VOID(read_cbor_record(r, kEnvelopeSpec, [&](std::size_t i, CborReader& in) -> CborResult<void> {
    if (i == 0) {
      env.schema_version = KS_TRY(in.read_u32());
    } else {
      env.plan = KS_TRY(read_compiled_plan(in));
    }
    return Ok{};
  }));
  return env;
}

Unexpected<ArtifactError> writer_failure(std::string_view message) {
  return fail(ArtifactError{"Value(" + quote_debug(message) + ")"});
}

// Counted before anything is written: shared subtrees are written out in
// full, so a small graph can stand for trees far too large to write.
bool plan_expr_nodes_within_limit(const CompiledPlan& plan) {
  WrittenNodeCounter counter;
  for (const JacobianPlan& j : plan.jacobian_plans) {
    if (!counter.add_tree(j.expression)) return false;
  }
  for (const auto& [path, program] : plan.block_programs) {
    for (const ExprNodeMap* m : {&program.state_outputs, &program.input_outputs, &program.dynamics,
                                 &program.next_step, &program.constraints, &program.effects}) {
      for (const auto& [name, e] : *m) {
        if (!counter.add_tree(e)) return false;
      }
    }
  }
  for (const auto& [path, port] : plan.port_metadata) {
    if (port.expr && !counter.add_tree(*port.expr)) return false;
  }
  return true;
}

// The most arrays and maps open at once in a document of definite-length
// items (as this writer produces), counted as the reader's budget counts
// them; stops counting once past `limit`.
std::uint64_t max_nesting(std::string_view doc, std::uint64_t limit) {
  std::vector<std::uint64_t> open;  // items left in each open container
  std::uint64_t deepest = 0;
  std::size_t p = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(doc.data());
  while (p < doc.size()) {
    const unsigned major = b[p] >> 5;
    const unsigned info = b[p] & 0x1F;
    ++p;
    std::uint64_t arg = info;
    if (info >= 24 && info <= 27) {
      const std::size_t len = std::size_t{1} << (info - 24);
      arg = 0;
      for (std::size_t i = 0; i < len && p < doc.size(); ++i) arg = (arg << 8) | b[p++];
    }
    if (major == 6) continue;  // a tag marks the item after it
    if (!open.empty()) --open.back();
    if (major == 2 || major == 3) {
      p += static_cast<std::size_t>(std::min<std::uint64_t>(arg, doc.size() - p));
    } else if (major == 4 || major == 5) {
      std::uint64_t items = arg;
      if (major == 5 && __builtin_mul_overflow(arg, std::uint64_t{2}, &items)) items = ~std::uint64_t{0};
      open.push_back(items);
      if (open.size() > deepest) {
        deepest = open.size();
        if (deepest > limit) return deepest;
      }
    }
    while (!open.empty() && open.back() == 0) open.pop_back();
  }
  return deepest;
}

}  // namespace

ArtifactResult<std::string> encode_artifact_document(const CompiledPlan& plan) {
  if (!plan_expr_nodes_within_limit(plan)) {
    return writer_failure("the plan's expressions would be written as more than " +
                          std::to_string(kMaxWrittenExprNodes) + " nodes");
  }
  std::string doc;
  CborWriter w(doc);
  w.map(2);
  w.text("schema_version");
  w.uint(kCompiledPlanSchemaVersion);
  w.text("plan");
  write_compiled_plan(w, plan);
  const std::uint64_t depth = max_nesting(doc, kArtifactNestingBudget);
  if (depth > kArtifactNestingBudget) {
    return writer_failure("the plan nests more than " + std::to_string(kArtifactNestingBudget) +
                          " levels deep and could not be read back");
  }
  return doc;
}

ArtifactResult<std::string> write_artifact(const CompiledPlan& plan) {
  std::string doc = KS_TRY(encode_artifact_document(plan));
  ZstdResult<std::string> out = zstd_compress(doc);
  if (!out.ok()) return fail(ArtifactError{std::move(out).error().message});
  return std::move(out).value();
}

namespace {

ArtifactResult<CompiledPlan> finish(CborResult<Envelope> env, bool check_version) {
  if (!env.ok()) return fail(ArtifactError{env.error().debug()});
  if (check_version && env->schema_version != kCompiledPlanSchemaVersion) {
    return fail(ArtifactError{"unsupported compiled plan schema version " + std::to_string(env->schema_version) +
                              "; expected " + std::to_string(kCompiledPlanSchemaVersion)});
  }
  return std::move(env->plan);
}

}  // namespace

ArtifactResult<CompiledPlan> read_artifact(std::string_view bytes) {
  ZstdStreamDecoder decoder(bytes);
  CborResult<Envelope> env = [&] {
    CborReader reader(decoder, kArtifactNestingBudget);
    return read_envelope(reader);
  }();
  // A failure of the compression layer anywhere in the input comes first.
  decoder.drain();
  if (decoder.failure()) return fail(ArtifactError{decoder.failure()->message});
  return finish(std::move(env), true);
}

ArtifactResult<CompiledPlan> read_artifact_document(std::string_view document, bool check_version) {
  CborReader reader(document, kArtifactNestingBudget);
  return finish(read_envelope(reader), check_version);
}

}  // namespace kestavo
