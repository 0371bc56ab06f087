#pragma once
// CBOR form of diagnostics: each one a map of "level", "code", "message",
// "location", "help" (absent options as null); a list of them an array.


#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "plan/diagnostic.hpp"

namespace kestavo {

// A map of either length form (tags before it passed over); keys in any
// order as text or byte strings, unknown ones skipped. The level is its
// name, or a one-entry map naming it with a null value.
extern template struct RecordCborCodec<Diagnostic>;

// An array of either length form; a byte string stands for a list of its
// bytes, so only an empty one reads (as the empty list).
using DiagnosticsCborCodec = ListCodec<RecordCborCodec<Diagnostic>>;

}  // namespace kestavo
