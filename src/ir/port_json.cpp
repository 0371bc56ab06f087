#include "ir/port_json.hpp"

#include "ir/port_record.hpp"

namespace kestavo {

void serialize(JsonWriter& w, const PortIr& p) { write_record_json(w, p); }

void serialize(JsonWriter& w, const std::vector<PortIr>& ports) {
  w.begin_array();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) w.comma();
    serialize(w, ports[i]);
  }
  w.end_array();
}

void serialize(JsonWriter& w, const PortDecl& d) { write_record_json(w, d); }

void serialize(JsonWriter& w, const PortDeclMap& decls) {
  w.begin_object();
  bool first = true;
  for (const auto& [name, decl] : decls) {
    w.key(name, first);
    first = false;
    serialize(w, decl);
  }
  w.end_object();
}

JsonResult<PortIr> deserialize_port_ir(JsonReader& r) { return read_record_json<PortIr>(r); }

JsonResult<std::vector<PortIr>> deserialize_port_ir_list(JsonReader& r) {
  std::vector<PortIr> ports;
  KS_TRY_VOID(r.read_seq("a sequence", [&ports](JsonReader& in) -> JsonResult<void> {
    ports.push_back(KS_TRY(deserialize_port_ir(in)));
    return Ok{};
  }));
  return ports;
}

JsonResult<PortDecl> deserialize_port_decl(JsonReader& r) { return read_record_json<PortDecl>(r); }

JsonResult<PortDeclMap> deserialize_port_decl_map(JsonReader& r) {
  PortDeclMap decls;
  KS_TRY_VOID(r.read_map("a map", [&decls](std::string key, JsonReader& in) -> JsonResult<void> {
    decls.insert_or_assign(std::move(key), KS_TRY(deserialize_port_decl(in)));
    return Ok{};
  }));
  return decls;
}

}  // namespace kestavo
