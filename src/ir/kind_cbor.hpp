#pragma once
// CBOR forms of signal and resource kinds as they stand directly in a plan
// record (a port record's signal kind, a resource's kind). Kinds inside
// expression nodes are read from buffered values instead.

#include <optional>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "ir/kind.hpp"

namespace kestavo {

void write_signal_kind(CborWriter& w, SignalKind k);
void write_resource_kind(CborWriter& w, ResourceKind k);

// The kind's text (tags before it passed over); the one-entry map form is
// taken only with a null or undefined value. Names compare exactly;
// numbers and byte strings are refused expecting "enum".
CborResult<SignalKind> read_signal_kind(CborReader& r);
CborResult<ResourceKind> read_resource_kind(CborReader& r);
// Null or undefined is absent.
CborResult<std::optional<SignalKind>> read_signal_kind_opt(CborReader& r);

}  // namespace kestavo
