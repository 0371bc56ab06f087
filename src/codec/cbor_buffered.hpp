#pragma once
// Reads one CBOR item into a buffered value, for the readers of tagged
// records that must hold a node's entries until its tag is known.

#include <cstdint>

#include "codec/buffered_value.hpp"
#include "codec/cbor_reader.hpp"

namespace kestavo {

// Where a held item stands in the form its reader will take it as, told by
// that reader: an item that no content could make acceptable where it stands
// (a byte string where a list is read) is refused from its head, before its
// content is read. A place is the reader's own number; 0 (and the place of
// every map key) is where anything may stand.
using BufferedPlace = std::uint32_t;
struct BufferedForm {
  BufferedPlace (*element)(BufferedPlace array, std::uint64_t index);
  BufferedPlace (*value)(BufferedPlace map, const BufferedValue& key);
  // After an element (by index) or an entry (by key) is read: its
  // container's place, which it may tell more of (a tag names a variant).
  BufferedPlace (*settle)(BufferedPlace container, std::uint64_t index, const BufferedValue* key,
                          const BufferedValue& item);
  // Whether an item of this type is refused at `place`, whatever it holds.
  bool (*refuses)(BufferedPlace place, CborHead::Type type);
};

// Integers become unsigned or (negative) signed 64-bit values, floats of any
// width doubles, null and undefined null, strings of either length form
// texts (validated) or bytes; arrays and maps keep their entries in input
// order, each level taking one level of the nesting budget. Refused: other
// simple values, a stray break, negative integers below the signed 64-bit
// range and bignums (as wide integers of "any value"), and every other tag.
// Built without recursion.
//
// With a form, an item it refuses is not read: an empty item of its type
// stands in for it, the value ends there (every open container closing as
// it stands, nothing more read) and *cut is set. The form's reader then
// refuses the value at that item, as it would the whole input, unless it
// meets a refusal before it.
CborResult<BufferedValue> read_buffered(CborReader& reader, const BufferedForm* form = nullptr,
                                        BufferedPlace place = 0, bool* cut = nullptr);

}  // namespace kestavo
