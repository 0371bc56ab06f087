#pragma once
// CBOR form of index selectors: {"kind": "integer", "value": v} and
// {"kind": "slice", "start": s, "stop": t, "step": u} (absent bounds null).

#include <span>

#include "codec/cbor_writer.hpp"
#include "ir/selector.hpp"

namespace kestavo {

void write_selector(CborWriter& w, const IndexItem& item);
void write_selectors(CborWriter& w, std::span<const IndexItem> items);

}  // namespace kestavo
