// A field's codec says what it writes, for the fingerprints of the written
// forms; so does a codec inside a field's codec (a type with a `write` or
// `read`).
// first: codec_lacks_written_kind<kestavo::compile_fail::Quiet>
// expect: codec_lacks_written_kind<kestavo::compile_fail::QuietElem>
// expect: give the codec its written kind
// errors: 2
#include <string>

#include "../../cpp/testing/written_form_walk.hpp"
#include "../fixtures.hpp"
#include "codec/cbor_containers.hpp"

namespace kestavo::compile_fail {
struct Quiet {
  static CborResult<std::string> read(CborReader& r) { return r.read_text(); }
};
struct QuietElem {
  using value_type = std::string;
  static void write(CborWriter& w, const std::string& s) { w.text(s); }
};
}  // namespace kestavo::compile_fail

KS_FIELDS(kestavo::compile_fail::Probe, field<compile_fail::Quiet>("label", &R::label),
          field<ListCodec<compile_fail::QuietElem>>("note", &R::note));
template <>
inline constexpr std::string_view kestavo::kRecordName<kestavo::compile_fail::Probe> = "Probe";

static_assert(kestavo::kWrittenForm<kestavo::compile_fail::Probe>.fields.size() == 2);
