// A field whose codec reads nothing from the reader of a record's form (no
// CBOR reader in I64Codec) stops the build naming the record and the field
// by its member, where the record is read.
// build: -DREAD_CBOR
// first: field_codec_reads_no_cbor<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::count>
// expect: give it one, or give the field a codec that has one
// Read in its written form first, which falls back on the general reader.
// build: -DREAD_CBOR -DWRITTEN_FIRST
// first: field_codec_reads_no_cbor<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::count>
// The JSON reader likewise, of a field whose codec reads no JSON.
// build: -DREAD_JSON
// first: field_codec_reads_no_json<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label>
#include <cstdint>
#include <optional>
#include <string>

#define KS_OWN_PROBE
#include "../fixtures.hpp"

namespace kestavo::compile_fail {
struct Probe {
  std::string label;
  std::optional<std::int64_t> count;
};
// A text codec with a CBOR reader only.
struct CborText {
  static CborResult<std::string> read(CborReader& r) { return r.read_text(); }
};
}  // namespace kestavo::compile_fail

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
#ifndef READ_JSON
  static constexpr auto fields = std::tuple{field<TextCodec>("label", &Probe::label),
                                            field<OptionalCodec<I64Codec>>("count", &Probe::count)};
#else
  static constexpr auto fields = std::tuple{field<compile_fail::CborText>("label", &Probe::label),
                                            field<OptionalCodec<TextCodec>>("count", &Probe::count)};
#endif
#ifdef WRITTEN_FIRST
  static constexpr bool written_first = true;
#endif
};

#ifndef READ_JSON
kestavo::CborResult<kestavo::compile_fail::Probe> read(kestavo::CborReader& r) {
  return kestavo::RecordCborCodec<kestavo::compile_fail::Probe>::read(r);
}
#else
kestavo::JsonResult<kestavo::compile_fail::Probe> read(kestavo::JsonReader& r) {
  return kestavo::read_record_json<kestavo::compile_fail::Probe>(r);
}
#endif
