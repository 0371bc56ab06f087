#include "plan/diagnostic_cbor.hpp"

#include <array>
#include <string_view>
#include <tuple>

#include "codec/record.hpp"
#include "codec/value_description.hpp"
#include "plan/diagnostic_record.hpp"

namespace kestavo {

void write_diagnostic(CborWriter& w, const Diagnostic& d) { write_record_cbor(w, d); }

void write_diagnostics(CborWriter& w, const std::vector<Diagnostic>& list) {
  w.array(list.size());
  for (const Diagnostic& d : list) write_diagnostic(w, d);
}

CborResult<Diagnostic> read_diagnostic(CborReader& r) { return read_record_cbor<Diagnostic>(r); }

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
