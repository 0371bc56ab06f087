#pragma once
// CBOR form of diagnostics: each one a map of "level", "code", "message",
// "location", "help" (absent options as null); a list of them an array.

#include <vector>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "plan/diagnostic.hpp"

namespace kestavo {

void write_diagnostic(CborWriter& w, const Diagnostic& d);
void write_diagnostics(CborWriter& w, const std::vector<Diagnostic>& list);

// A map of either length form (tags before it passed over); keys in any
// order as text or byte strings, unknown ones skipped. The level is its
// name, or a one-entry map naming it with a null value.
CborResult<Diagnostic> read_diagnostic(CborReader& r);
// An array of either length form; a byte string stands for a list of its
// bytes, so only an empty one reads (as the empty list).
CborResult<std::vector<Diagnostic>> read_diagnostics(CborReader& r);

}  // namespace kestavo
