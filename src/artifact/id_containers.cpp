#include "artifact/id_containers.hpp"

namespace kestavo {

void write_signal_to_port(CborWriter& w, const PortPathMap& map) { SignalToPortCodec::write(w, map); }

CborResult<PortPathMap> read_signal_to_port(CborReader& r) { return SignalToPortCodec::read(r); }

}  // namespace kestavo
