#include "artifact/artifact.hpp"

#include <memory>
#include <span>

#include "artifact/compiled_plan_cbor.hpp"
#include "artifact/envelope_record.hpp"
#include "artifact/zstd_stream.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/record.hpp"
#include "ir/expr.hpp"

namespace kestavo {

using artifact_codecs::Envelope;

namespace {

// The envelope of a plan held elsewhere, as the writer sees it: this
// schema's version and the plan.
struct EnvelopeOf {
  using record_type = Envelope;
  const CompiledPlan& plan;

  template <std::size_t I>
  decltype(auto) field() const {
    if constexpr (I == field_of<Envelope, "plan">) {
      return (plan);
    } else {
      static_assert(I == field_of<Envelope, "schema_version">);
      return kCompiledPlanSchemaVersion;
    }
  }
};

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
    for (const ProgramExprMap* m : {&program.state_outputs, &program.input_outputs, &program.dynamics,
                                 &program.next_step, &program.constraints, &program.effects}) {
      for (const auto& [name, e] : *m) {
        if (!counter.add_tree(e)) return false;
      }
    }
  }
  for (const auto& [path, port] : plan.port_metadata) {
    const ExprNode* expr = port.get<"expr">();
    if (expr && !counter.add_tree(*expr)) return false;
  }
  return true;
}

// Content goes to the sink in steps of this size.
constexpr std::size_t kWriteStep = std::size_t{1} << 20;

// Appends the document to a string.
class StringSink final : public CborSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void consume(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

// Writes the envelope to `sink`; refuses a plan that could not be read back.
ArtifactResult<void> write_document(const CompiledPlan& plan, CborSink& sink) {
  if (!plan_expr_nodes_within_limit(plan)) {
    return writer_failure("the plan's expressions would be written as more than " +
                          std::to_string(kMaxWrittenExprNodes) + " nodes");
  }
  std::unique_ptr<char[]> buffer(new char[kWriteStep]);
  CborWriter w(sink, std::span<char>(buffer.get(), kWriteStep));
  write_record_cbor(w, EnvelopeOf{plan});
  w.flush();
  if (w.max_depth() > kArtifactNestingBudget) {
    return writer_failure("the plan nests more than " + std::to_string(kArtifactNestingBudget) +
                          " levels deep and could not be read back");
  }
  return Ok{};
}

}  // namespace

ArtifactResult<std::string> encode_artifact_document(const CompiledPlan& plan) {
  std::string doc;
  StringSink sink(doc);
  KS_TRY_VOID(write_document(plan, sink));
  return doc;
}

ArtifactResult<std::string> write_artifact(const CompiledPlan& plan) {
  ZstdFrameWriter frame;
  KS_TRY_VOID(write_document(plan, frame));
  ZstdResult<std::string> out = frame.finish();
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
    return read_record_cbor<Envelope>(reader);
  }();
  // A failure of the compression layer anywhere in the input comes first.
  decoder.drain();
  if (decoder.failure()) return fail(ArtifactError{decoder.failure()->message});
  return finish(std::move(env), true);
}

ArtifactResult<CompiledPlan> read_artifact_document(std::string_view document, bool check_version) {
  CborReader reader(document, kArtifactNestingBudget);
  return finish(read_record_cbor<Envelope>(reader), check_version);
}

}  // namespace kestavo
