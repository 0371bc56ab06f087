/*
 * Writes and reads port lists and declaration maps in JSON. The container helpers handle the
 * surrounding array or object, and each element goes through the record codec that
 * port_record.hpp's field lists drive.
 */
#include "ir/port_json.hpp"

#include "codec/json_containers.hpp"
#include "ir/port_record.hpp"

namespace kestavo {

void write_json(JsonWriter& w, const std::vector<PortIr>& ports) {
  write_json_array(w, ports, [](JsonWriter& ww, const PortIr& p) { write_record_json(ww, p); });
}

// Each entry's object key is the signal name it is stored under in the map.
void write_json(JsonWriter& w, const PortDeclMap& decls) {
  write_json_object(w, decls, [](JsonWriter& ww, const PortDecl& d) { write_record_json(ww, d); });
}

JsonResult<std::vector<PortIr>> read_port_ir_list_json(JsonReader& r) {
  return read_json_array<PortIr>(r, [](JsonReader& in) { return read_record_json<PortIr>(in); });
}

// Each value read must be a whole PortDecl record; its key becomes the map key.
JsonResult<PortDeclMap> read_port_decl_map_json(JsonReader& r) {
  return read_json_object<PortDeclMap>(r, [](JsonReader& in) { return read_record_json<PortDecl>(in); });
}

}  // namespace kestavo
