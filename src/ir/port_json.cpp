#include "ir/port_json.hpp"

#include "ir/port_record.hpp"

namespace kestavo {

void write_json(JsonWriter& w, const PortIr& p) { write_record_json(w, p); }

void write_json(JsonWriter& w, const std::vector<PortIr>& ports) {
  w.begin_array();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) w.comma();
    write_json(w, ports[i]);
  }
  w.end_array();
}

void write_json(JsonWriter& w, const PortDecl& d) { write_record_json(w, d); }

void write_json(JsonWriter& w, const PortDeclMap& decls) {
  w.begin_object();
  bool first = true;
  for (const auto& [name, decl] : decls) {
    w.key(name, first);
    first = false;
    write_json(w, decl);
  }
  w.end_object();
}

JsonResult<PortIr> read_port_ir_json(JsonReader& r) { return read_record_json<PortIr>(r); }

JsonResult<std::vector<PortIr>> read_port_ir_list_json(JsonReader& r) {
  std::vector<PortIr> ports;
  KS_TRY_VOID(r.read_seq("a sequence", [&ports](JsonReader& in) -> JsonResult<void> {
    ports.push_back(KS_TRY(read_port_ir_json(in)));
    return Ok{};
  }));
  return ports;
}

JsonResult<PortDecl> read_port_decl_json(JsonReader& r) { return read_record_json<PortDecl>(r); }

JsonResult<PortDeclMap> read_port_decl_map_json(JsonReader& r) {
  PortDeclMap decls;
  KS_TRY_VOID(r.read_map("a map", [&decls](std::string key, JsonReader& in) -> JsonResult<void> {
    decls.insert_or_assign(std::move(key), KS_TRY(read_port_decl_json(in)));
    return Ok{};
  }));
  decls.shrink_to_fit();
  return decls;
}

}  // namespace kestavo
