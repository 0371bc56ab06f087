#include "ir/port_json.hpp"

#include "ir/expr_json.hpp"
#include "ir/kind_codec.hpp"
#include "model/types_codec.hpp"

namespace kestavo {
namespace {

constexpr FieldSpec kPortIrFields[] = {
    {"name", true},  {"path", true}, {"dim", true},     {"dtype", true},         {"description"}, {"unit"},
    {"expr"},        {"expr_id"},    {"signal_kind"},   {"default_value"},       {"manifold"},
};
constexpr RecordSpec kPortIrSpec{kPortIrFields, "struct PortIr", "struct PortIr with 11 elements"};

constexpr FieldSpec kPortDeclFields[] = {
    {"name", true}, {"path", true}, {"dim", true},      {"dtype", true},   {"description"},
    {"unit"},       {"kind", true}, {"manifold"},       {"default_value"},
};
constexpr RecordSpec kPortDeclSpec{kPortDeclFields, "struct PortDecl", "struct PortDecl with 9 elements"};

void write_optional_json(JsonWriter& w, const std::optional<JsonValue>& v) {
  if (v) {
    w.value(*v);
  } else {
    w.null();
  }
}

// null is absent; a JSON null default therefore reads back as absent.
JsonResult<std::optional<JsonValue>> read_optional_json(JsonReader& r) {
  if (KS_TRY(r.read_null())) return std::optional<JsonValue>();
  return std::optional<JsonValue>(KS_TRY(r.read_value()));
}

}  // namespace

void serialize(JsonWriter& w, const PortIr& p) {
  std::string& out = w.out();
  out += "{\"name\":";
  w.string(p.name);
  out += ",\"path\":";
  w.string(p.path);
  out += ",\"dim\":";
  serialize_dim(w, p.dim);
  out += ",\"dtype\":";
  serialize_dtype(w, p.dtype);
  out += ",\"description\":";
  w.string(p.description);
  out += ",\"unit\":";
  w.string(p.unit);
  out += ",\"expr\":";
  if (p.expr) {
    serialize(w, *p.expr);
  } else {
    w.null();
  }
  out += ",\"expr_id\":";
  if (p.expr_id) {
    w.string(*p.expr_id);
  } else {
    w.null();
  }
  out += ",\"signal_kind\":";
  if (p.signal_kind) {
    serialize(w, *p.signal_kind);
  } else {
    w.null();
  }
  out += ",\"default_value\":";
  write_optional_json(w, p.default_value);
  out += ",\"manifold\":";
  serialize_manifold_opt(w, p.manifold);
  w.end_object();
}

void serialize(JsonWriter& w, const std::vector<PortIr>& ports) {
  w.begin_array();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) w.comma();
    serialize(w, ports[i]);
  }
  w.end_array();
}

void serialize(JsonWriter& w, const PortDecl& d) {
  std::string& out = w.out();
  out += "{\"name\":";
  w.string(d.name);
  out += ",\"path\":";
  w.string(d.path);
  out += ",\"dim\":";
  serialize_dim(w, d.dim);
  out += ",\"dtype\":";
  serialize_dtype(w, d.dtype);
  out += ",\"description\":";
  w.string(d.description);
  out += ",\"unit\":";
  w.string(d.unit);
  out += ",\"kind\":";
  serialize(w, d.kind);
  out += ",\"manifold\":";
  serialize_manifold_opt(w, d.manifold);
  out += ",\"default_value\":";
  write_optional_json(w, d.default_value);
  w.end_object();
}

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

JsonResult<PortIr> deserialize_port_ir(JsonReader& r) {
  PortIr p;
  KS_TRY_VOID(r.read_struct(kPortIrSpec, [&p](std::size_t field, JsonReader& in) -> JsonResult<void> {
    switch (field) {
      case 0: p.name = KS_TRY(in.read_string()); break;
      case 1: p.path = KS_TRY(in.read_string()); break;
      case 2: p.dim = KS_TRY(deserialize_dim(in)); break;
      case 3: p.dtype = KS_TRY(deserialize_dtype(in)); break;
      case 4: p.description = KS_TRY(in.read_string()); break;
      case 5: p.unit = KS_TRY(in.read_string()); break;
      case 6:
        if (!KS_TRY(in.read_null())) p.expr = KS_TRY(deserialize_expr(in));
        break;
      case 7:
        if (!KS_TRY(in.read_null())) p.expr_id = KS_TRY(in.read_string());
        break;
      case 8:
        if (!KS_TRY(in.read_null())) p.signal_kind = KS_TRY(deserialize_signal_kind(in));
        break;
      case 9: p.default_value = KS_TRY(read_optional_json(in)); break;
      case 10: p.manifold = KS_TRY(deserialize_manifold_opt(in)); break;
    }
    return Ok{};
  }));
  return p;
}

JsonResult<std::vector<PortIr>> deserialize_port_ir_list(JsonReader& r) {
  std::vector<PortIr> ports;
  KS_TRY_VOID(r.read_seq("a sequence", [&ports](JsonReader& in) -> JsonResult<void> {
    ports.push_back(KS_TRY(deserialize_port_ir(in)));
    return Ok{};
  }));
  return ports;
}

JsonResult<PortDecl> deserialize_port_decl(JsonReader& r) {
  PortDecl d;
  KS_TRY_VOID(r.read_struct(kPortDeclSpec, [&d](std::size_t field, JsonReader& in) -> JsonResult<void> {
    switch (field) {
      case 0: d.name = KS_TRY(in.read_string()); break;
      case 1: d.path = KS_TRY(in.read_string()); break;
      case 2: d.dim = KS_TRY(deserialize_dim(in)); break;
      case 3: d.dtype = KS_TRY(deserialize_dtype(in)); break;
      case 4: d.description = KS_TRY(in.read_string()); break;
      case 5: d.unit = KS_TRY(in.read_string()); break;
      case 6: d.kind = KS_TRY(deserialize_signal_kind(in)); break;
      case 7: d.manifold = KS_TRY(deserialize_manifold_opt(in)); break;
      case 8: d.default_value = KS_TRY(read_optional_json(in)); break;
    }
    return Ok{};
  }));
  return d;
}

JsonResult<PortDeclMap> deserialize_port_decl_map(JsonReader& r) {
  PortDeclMap decls;
  KS_TRY_VOID(r.read_map("a map", [&decls](std::string key, JsonReader& in) -> JsonResult<void> {
    decls.insert_or_assign(std::move(key), KS_TRY(deserialize_port_decl(in)));
    return Ok{};
  }));
  return decls;
}

}  // namespace kestavo
