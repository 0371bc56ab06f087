/*
 * Writes and reads the text-to-port-id table. Writing emits a map of text keys and port ids.
 * Reading hands the map to the packed-table reader, and the two free functions forward to these.
 */
#include "artifact/id_containers.hpp"

#include "artifact/packed_table_cbor.hpp"

namespace kestavo {

// The count comes from map.size() before any entry, so entries follow in the map's iteration
// order.
void SignalToPortCodec::write(CborWriter& w, const PortPathMap& map) {
  w.map(map.size());
  for (const auto& [path, port] : map) {
    w.text(path);
    PortIdCodec::write(w, port);
  }
}

// read_packed_table adds each key to the builder's text store as it reads the entry.
CborResult<PortPathMap> SignalToPortCodec::read(CborReader& r) { return read_packed_table<PortPathMap, PortIdCodec>(r); }

void write_signal_to_port(CborWriter& w, const PortPathMap& map) { SignalToPortCodec::write(w, map); }

CborResult<PortPathMap> read_signal_to_port(CborReader& r) { return SignalToPortCodec::read(r); }

}  // namespace kestavo
