// A field whose codec reads nothing from the reader of a record's form (no
// CBOR reader in I64Codec) stops the build naming the record and the field
// by its member, where the record is read.
// build: -DREAD_CBOR
// first: field_codec_reads_no_cbor<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::count>
// expect: give it one, or give the field a codec that has one
// Read in its written form first, which falls back on the general reader.
// build: -DREAD_CBOR -DWRITTEN_FIRST
// first: field_codec_reads_no_cbor<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::count>
// The first field at fault is the one named, the first field included.
// build: -DREAD_CBOR -DLABEL_CODEC=compile_fail::JsonText
// first: field_codec_reads_no_cbor<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label>
// The JSON reader likewise, of a field whose codec reads no JSON, the first
// or a later one.
// build: -DREAD_JSON
// first: field_codec_reads_no_json<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::label>
// build: -DREAD_JSON -DLABEL_CODEC=TextCodec -DCOUNT_CODEC=OptionalCodec<I64Codec>
// first: field_codec_reads_no_json<kestavo::compile_fail::Probe, &kestavo::compile_fail::Probe::count>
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
// Text codecs with one reader only.
struct CborText {
  static CborResult<std::string> read(CborReader& r) { return r.read_text(); }
};
struct JsonText {
  static JsonResult<std::string> read(JsonReader& r) { return r.read_string(); }
};
}  // namespace kestavo::compile_fail

// The fields' codecs, which a build may set.
#ifndef LABEL_CODEC
#ifdef READ_JSON
#define LABEL_CODEC compile_fail::CborText
#else
#define LABEL_CODEC TextCodec
#endif
#endif
#ifndef COUNT_CODEC
#ifdef READ_JSON
#define COUNT_CODEC OptionalCodec<TextCodec>
#else
#define COUNT_CODEC OptionalCodec<I64Codec>
#endif
#endif

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields =
      std::tuple{field<LABEL_CODEC>("label", &Probe::label), field<COUNT_CODEC>("count", &Probe::count)};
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
