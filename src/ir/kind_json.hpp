#pragma once
// The encoded forms of signal and resource kinds: their texts, written as
// JSON strings, and the readers that take them back (directly from JSON
// text, or from a buffered expression node), and their codecs for record
// field lists.

#include "codec/buffered_reader.hpp"
#include "codec/json_reader.hpp"
#include "codec/json_writer.hpp"
#include "codec/record.hpp"
#include "ir/kind.hpp"

namespace kestavo {

void write_json(JsonWriter& w, SignalKind kind);
void write_json(JsonWriter& w, ResourceKind kind);

// Straight from JSON text: a string naming the kind, or an object of one
// entry whose key is the name and whose value is null.
JsonResult<SignalKind> read_signal_kind_json(JsonReader& r);
JsonResult<ResourceKind> read_resource_kind_json(JsonReader& r);

// From a buffered value: a text or byte string, an unsigned variant index,
// or a map of one entry whose key is one of these and whose value is a unit.
RecordResult<SignalKind> read_buffered_signal_kind(const BufferedValue& value, BufferOrigin origin);

// A kind standing in a record: its name in JSON and in CBOR.
using SignalKindCodec = EnumNameCodec<SignalKind, kSignalKindNames>;
using ResourceKindCodec = EnumNameCodec<ResourceKind, kResourceKindNames>;

}  // namespace kestavo
