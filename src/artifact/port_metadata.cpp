#include "artifact/port_metadata.hpp"

#include "artifact/packed_table_cbor.hpp"

namespace kestavo {

void PortMetadataCborCodec::write(CborWriter& w, const PortMetadata& ports) {
  w.map(ports.size());
  PortIr record;  // one record for every entry, its texts' buffers reused
  for (const PortMetadata::Entry& e : ports) {
    w.text(ports.key(e));
    ports.port_ir(e, record);
    RecordCborCodec<PortIr>::write(w, record);
  }
}

CborResult<PortMetadata> PortMetadataCborCodec::read(CborReader& r) {
  return read_packed_table<PortMetadata, RecordCborCodec<PortIr>>(r);
}

void write_port_metadata(CborWriter& w, const PortMetadata& ports) {
  w.text("port_metadata");
  PortMetadataCborCodec::write(w, ports);
}

void write_default_values(CborWriter& w, std::string_view key, const DefaultValues& values) {
  w.text(key);
  DefaultValuesCborCodec::write(w, values);
}

}  // namespace kestavo
