#pragma once
// CBOR form of a port record: a map of its fields in the order of its
// field list (absent options null, the shape in list form).

#include "codec/record.hpp"
#include "ir/port.hpp"

namespace kestavo {

// Read: a map of either length form (tags before it passed over), keys as
// text or byte strings in any order, unknown keys skipped; name, path, dim
// and dtype required.
extern template struct RecordCborCodec<PortIr>;

}  // namespace kestavo
