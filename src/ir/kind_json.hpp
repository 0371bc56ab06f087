#pragma once
// The codecs of signal and resource kinds standing in a record: their names,
// as JSON strings and CBOR texts, read back from JSON text, CBOR items or
// buffered values (an expression node's kind).

#include "codec/record.hpp"
#include "ir/kind.hpp"

namespace kestavo {

using SignalKindCodec = EnumNameCodec<SignalKind, kSignalKindNames>;
using ResourceKindCodec = EnumNameCodec<ResourceKind, kResourceKindNames>;

}  // namespace kestavo
