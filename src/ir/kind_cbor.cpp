/*
 * Writes signal and resource kinds as their name texts and reads them back from CBOR; the optional
 * reader gives no kind for an absent value.
 */
#include "ir/kind_cbor.hpp"

#include "codec/cbor_record.hpp"

namespace kestavo {

void write_signal_kind(CborWriter& w, SignalKind k) { w.text(name_of(k)); }
void write_resource_kind(CborWriter& w, ResourceKind k) { w.text(name_of(k)); }

CborResult<SignalKind> read_signal_kind(CborReader& r) {
  // The cast relies on the enumerator values matching positions in the name table.
  return static_cast<SignalKind>(KS_TRY(read_cbor_unit_variant(r, kSignalKindNames)));
}

CborResult<ResourceKind> read_resource_kind(CborReader& r) {
  return static_cast<ResourceKind>(KS_TRY(read_cbor_unit_variant(r, kResourceKindNames)));
}

CborResult<std::optional<SignalKind>> read_signal_kind_opt(CborReader& r) {
  // An absent value gives an empty optional before any kind is read; a failure from either read is
  // passed up through KS_TRY.
  if (KS_TRY(r.read_absent())) return std::optional<SignalKind>();
  return std::optional<SignalKind>(KS_TRY(read_signal_kind(r)));
}

}  // namespace kestavo
