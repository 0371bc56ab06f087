// A field's codec says what it writes, for the fingerprints of the written
// forms; so does a codec inside a field's codec (a type with a `write` or
// `read`).
// first: codec_lacks_written_kind<kestavo::compile_fail::Quiet>
// expect: codec_lacks_written_kind<kestavo::compile_fail::QuietElem>
// expect: give the codec its written kind
// errors: 2
#include <string>

#include "../../cpp/testing/written_form_walk.hpp"
#include "../probe_members.hpp"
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

template <>
struct kestavo::RecordFields<kestavo::compile_fail::Probe> {
  using Probe = compile_fail::Probe;
  static constexpr auto fields = std::tuple{
      field<compile_fail::Quiet>("label", &Probe::label),
      field<ListCodec<compile_fail::QuietElem>>("note", &Probe::note),
  };
};
template <>
inline constexpr std::string_view kestavo::kRecordName<kestavo::compile_fail::Probe> = "Probe";

static_assert(kestavo::kWrittenForm<kestavo::compile_fail::Probe>.fields.size() == 2);
