#include "ir/kind_json.hpp"

namespace kestavo {

void serialize(JsonWriter& w, SignalKind kind) { w.string(name_of(kind)); }
void serialize(JsonWriter& w, ResourceKind kind) { w.string(name_of(kind)); }

JsonResult<SignalKind> deserialize_signal_kind(JsonReader& r) {
  return static_cast<SignalKind>(KS_TRY(r.read_unit_enum(kSignalKindNames)));
}

JsonResult<ResourceKind> deserialize_resource_kind(JsonReader& r) {
  return static_cast<ResourceKind>(KS_TRY(r.read_unit_enum(kResourceKindNames)));
}

RecordResult<SignalKind> deserialize_signal_kind(const BufferedValue& value, BufferOrigin origin) {
  return static_cast<SignalKind>(KS_TRY(read_buffered_unit_enum(value, kSignalKindNames, origin)));
}

RecordResult<ResourceKind> deserialize_resource_kind(const BufferedValue& value, BufferOrigin origin) {
  return static_cast<ResourceKind>(KS_TRY(read_buffered_unit_enum(value, kResourceKindNames, origin)));
}

}  // namespace kestavo
