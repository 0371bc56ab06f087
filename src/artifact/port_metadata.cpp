#include "artifact/port_metadata.hpp"

#include "ir/port_cbor.hpp"

namespace kestavo {

void write_port_metadata(CborWriter& w, const PortMetadata& ports) {
  w.text("port_metadata");
  w.map(ports.size());
  for (const auto& [path, port] : ports) {
    w.text(path);
    write_port_ir(w, port);
  }
}

CborResult<PortMetadata> read_port_metadata(CborReader& r) {
  CborMapCursor map = KS_TRY(r.begin_map());
  PortMetadata out;
  for (;;) {
    const bool more = KS_TRY(r.next_entry(map));
    if (!more) break;
    std::string path = KS_TRY(r.read_text());
    PortIr port = KS_TRY(read_port_ir(r));
    out.insert_or_assign(std::move(path), std::move(port));
  }
  return out;
}

}  // namespace kestavo
