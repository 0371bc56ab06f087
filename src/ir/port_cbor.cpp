#include "ir/port_cbor.hpp"

#include "ir/port_record.hpp"

namespace kestavo {

void write_port_ir(CborWriter& w, const PortIr& p) { write_record_cbor(w, p); }

CborResult<PortIr> read_port_ir(CborReader& r) { return read_record_cbor<PortIr>(r); }

}  // namespace kestavo
