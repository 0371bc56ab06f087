#pragma once
// Compiled-plan artifacts: one zstd frame holding the CBOR envelope
// {"schema_version": 8, "plan": <plan map>}.
//
// Writing encodes straight from the plan and refuses a plan that could not
// be read back: one nested deeper than the reader's budget, or one whose
// expressions (shared subtrees are written out in full) would exceed
// kMaxWrittenExprNodes nodes.
//
// Reading decodes while it decompresses, so memory holds the plan being
// built and fixed buffers, whatever the frames expand to. Everything after
// the envelope is still decompressed (and dropped): a failure of the
// compression layer anywhere wins over a decoding error, which wins over a
// wrong schema version. Running out of memory throws std::bad_alloc.

#include <cstdint>
#include <string>
#include <string_view>

#include "plan/compiled_plan.hpp"
#include "support/result.hpp"

namespace kestavo {

inline constexpr std::uint32_t kCompiledPlanSchemaVersion = 8;
inline constexpr std::uint32_t kArtifactNestingBudget = 2048;

// A failure of either direction, as its ValueError text.
struct ArtifactError {
  std::string text;
  // What a failed access reports (support/result.hpp).
  friend std::string error_text(const ArtifactError& e) { return e.text; }
  friend bool operator==(const ArtifactError&, const ArtifactError&) = default;
};

template <class T>
using ArtifactResult = Expected<T, ArtifactError>;

// The envelope's CBOR document, uncompressed.
ArtifactResult<std::string> encode_artifact_document(const CompiledPlan& plan);
// The compressed artifact.
ArtifactResult<std::string> write_artifact(const CompiledPlan& plan);

// A plan from artifact bytes.
ArtifactResult<CompiledPlan> read_artifact(std::string_view bytes);
// A plan from an uncompressed envelope document (no version check when
// `check_version` is false); the text form of the decoding error otherwise.
ArtifactResult<CompiledPlan> read_artifact_document(std::string_view document, bool check_version = true);

}  // namespace kestavo
