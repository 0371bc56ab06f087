#include "plan/diagnostic_cbor.hpp"

#include <array>
#include <string_view>

#include "codec/cbor_record.hpp"
#include "codec/value_description.hpp"

namespace kestavo {

namespace {
constexpr std::array<FieldSpec, 5> kDiagnosticFields = {
    {{"level", true}, {"code", true}, {"message", true}, {"location", false}, {"help", false}}};
constexpr RecordSpec kDiagnosticSpec{kDiagnosticFields, "map", ""};

void write_text_opt(CborWriter& w, const std::optional<std::string>& s) {
  if (s) {
    w.text(*s);
  } else {
    w.null();
  }
}

CborResult<std::optional<std::string>> read_text_opt(CborReader& r) {
  if (KS_TRY(r.read_absent())) return std::optional<std::string>();
  return std::optional<std::string>(KS_TRY(r.read_text()));
}
}  // namespace

void write_diagnostic(CborWriter& w, const Diagnostic& d) {
  w.map(5);
  w.text("level");
  w.text(to_string(d.level));
  w.text("code");
  w.text(d.code);
  w.text("message");
  w.text(d.message);
  w.text("location");
  write_text_opt(w, d.location);
  w.text("help");
  write_text_opt(w, d.help);
}

void write_diagnostics(CborWriter& w, const std::vector<Diagnostic>& list) {
  w.array(list.size());
  for (const Diagnostic& d : list) write_diagnostic(w, d);
}

CborResult<Diagnostic> read_diagnostic(CborReader& r) {
  Diagnostic d;
  KS_TRY_VOID(read_cbor_record(r, kDiagnosticSpec, [&](std::size_t field, CborReader& rr) -> CborResult<void> {
    switch (field) {
      case 0: d.level = static_cast<DiagnosticLevel>(KS_TRY(read_cbor_unit_variant(rr, kDiagnosticLevelNames))); break;
      case 1: d.code = KS_TRY(rr.read_text()); break;
      case 2: d.message = KS_TRY(rr.read_text()); break;
      case 3: d.location = KS_TRY(read_text_opt(rr)); break;
      default: d.help = KS_TRY(read_text_opt(rr)); break;
    }
    return Ok{};
  }));
  return d;
}

CborResult<std::vector<Diagnostic>> read_diagnostics(CborReader& r) {
  CborList list = KS_TRY(r.begin_list());
  std::vector<Diagnostic> out;
  if (!list.from_bytes) out.reserve(r.reserve_hint(list.remaining, sizeof(Diagnostic)));
  for (;;) {
    const bool more = KS_TRY(r.next_element(list));
    if (!more) break;
    if (list.from_bytes) {
      return semantic_error(invalid_type_message(describe_unsigned(r.take_byte(list)), "struct Diagnostic"));
    }
    out.push_back(KS_TRY(read_diagnostic(r)));
  }
  return out;
}

}  // namespace kestavo
