/*
 * Writes the port metadata table and a default-value table, each as a text key followed by its
 * map, for a caller already inside the plan's map.
 */
#include "artifact/port_metadata.hpp"

namespace kestavo {

void write_port_metadata(CborWriter& w, const PortMetadataMap& ports) {
  w.text("port_metadata");
  PortMetadataCborCodec::write(w, ports);
}

// The key comes from the caller, while the port metadata key is fixed.
void write_default_values(CborWriter& w, std::string_view key, const DefaultValueMap& values) {
  w.text(key);
  DefaultValuesCborCodec::write(w, values);
}

}  // namespace kestavo
