/*
 * Writes signal and resource kinds as JSON name strings and reads them back, either from JSON text
 * or from a buffered value with its origin.
 */
#include "ir/kind_json.hpp"

namespace kestavo {

void write_json(JsonWriter& w, SignalKind kind) { w.string(name_of(kind)); }
void write_json(JsonWriter& w, ResourceKind kind) { w.string(name_of(kind)); }

JsonResult<SignalKind> read_signal_kind_json(JsonReader& r) {
  // The cast assumes each enumerator's value equals its position in the name table.
  return static_cast<SignalKind>(KS_TRY(r.read_unit_enum(kSignalKindNames)));
}

JsonResult<ResourceKind> read_resource_kind_json(JsonReader& r) {
  return static_cast<ResourceKind>(KS_TRY(r.read_unit_enum(kResourceKindNames)));
}

RecordResult<SignalKind> read_buffered_signal_kind(const BufferedValue& value, BufferOrigin origin) {
  // The origin is handed on to the buffered enum reader.
  return static_cast<SignalKind>(KS_TRY(read_buffered_unit_enum(value, kSignalKindNames, origin)));
}

}  // namespace kestavo
