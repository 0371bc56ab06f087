/*
 * Holds the one instance of PortIr's CBOR codec, built from its field list.
 */
#include "ir/port_cbor.hpp"

#include "ir/port_record.hpp"

namespace kestavo {

template struct RecordCborCodec<PortIr>;

}  // namespace kestavo
