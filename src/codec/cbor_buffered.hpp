#pragma once
// Reads one CBOR item into a buffered value, for the readers of tagged
// records that must hold a node's entries until its tag is known.

#include "codec/buffered_value.hpp"
#include "codec/cbor_reader.hpp"

namespace kestavo {

// Integers become unsigned or (negative) signed 64-bit values, floats of any
// width doubles, null and undefined null, strings of either length form
// texts (validated) or bytes; arrays and maps keep their entries in input
// order, each level taking one level of the nesting budget. Refused: other
// simple values, a stray break, negative integers below the signed 64-bit
// range and bignums (as wide integers of "any value"), and every other tag.
// Built without recursion.
CborResult<BufferedValue> read_buffered(CborReader& reader);
CborResult<BufferedValue> read_buffered_after(CborReader& reader, const CborHead& head);

}  // namespace kestavo
