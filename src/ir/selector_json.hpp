#pragma once
// The written form of index selectors and their reader. Selectors only ever
// stand inside an index node, whose content is buffered before its tag is
// known, so they are read from buffered values (JSON or CBOR alike).

#include <vector>

#include "codec/buffered_reader.hpp"
#include "codec/json_writer.hpp"
#include "ir/selector.hpp"

namespace kestavo {

// {"kind":"integer","value":V} or {"kind":"slice","start":S,"stop":T,"step":U}
void write_json(JsonWriter& w, const IndexItem& item);
// A JSON array of selectors in order.
void write_selectors_json(JsonWriter& w, const std::vector<IndexItem>& items);

// One selector: a map tagged by "kind" (anywhere in it) or an array whose
// first element is the tag; the tag may also be the variant index.
RecordResult<IndexItem> read_buffered_selector(BufferedValue& value, BufferOrigin origin);
// A sequence of selectors; the first refusal ends the read.
RecordResult<std::vector<IndexItem>> read_buffered_selectors(BufferedValue& value, BufferOrigin origin);

}  // namespace kestavo
