/*
 * Defines the envelope record and its field list, so that the record codec writes schema_version
 * before the plan and requires both keys when reading. The plan itself passes through
 * write_compiled_plan and read_compiled_plan.
 */
#pragma once
// The artifact's document: the plan's schema version, then the plan.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "artifact/compiled_plan_cbor.hpp"
#include "codec/record.hpp"
#include "plan/compiled_plan.hpp"

namespace kestavo {
namespace artifact_codecs {

struct Envelope {
  // Stays 0 until read. read_artifact compares it with kCompiledPlanSchemaVersion when asked to
  // check.
  std::uint32_t schema_version = 0;
  CompiledPlan plan;
};

// The plan map (artifact/compiled_plan_record.hpp).
struct CompiledPlanCodec {
  static constexpr std::string_view written_kind = "record";
  using written_records = std::tuple<CompiledPlan>;
  static void write(CborWriter& w, const CompiledPlan& plan) { write_compiled_plan(w, plan); }
  static CborResult<CompiledPlan> read(CborReader& r) { return read_compiled_plan(r); }
};

}  // namespace artifact_codecs

template <>
struct RecordFields<artifact_codecs::Envelope> {
  using Envelope = artifact_codecs::Envelope;
  static constexpr auto fields = std::tuple{
      field<U32Codec>("schema_version", &Envelope::schema_version, kRequired),
      field<artifact_codecs::CompiledPlanCodec>("plan", &Envelope::plan, kRequired),
  };
};

}  // namespace kestavo
