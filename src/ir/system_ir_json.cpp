#include "ir/system_ir_json.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/cbor_reader.hpp"
#include "codec/cbor_writer.hpp"
#include "codec/json_containers.hpp"
#include "codec/json_value_cbor.hpp"
#include "codec/record.hpp"
#include "ir/expr_codec.hpp"
#include "ir/port_json.hpp"
#include "ir/system_ir_record.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {
namespace system_ir_codecs {

void PortDeclMapCodec::write(JsonWriter& w, const PortDeclMap& m) { write_json(w, m); }
JsonResult<PortDeclMap> PortDeclMapCodec::read(JsonReader& r) { return read_port_decl_map_json(r); }

void ExprMapCodec::write(JsonWriter& w, const ExprNodeMap& m) {
  write_json_object(w, m, [](JsonWriter& ww, const ExprNode& node) { ExprCodec::write(ww, node); });
}
JsonResult<ExprNodeMap> ExprMapCodec::read(JsonReader& r) {
  return read_json_object<ExprNodeMap>(r, [](JsonReader& in) { return ExprCodec::read(in); });
}

void TextMapCodec::write(JsonWriter& w, const Map& m) {
  write_json_object(w, m, [](JsonWriter& ww, const std::string& s) { ww.string(s); });
}
JsonResult<TextMapCodec::Map> TextMapCodec::read(JsonReader& r) {
  return read_json_object<Map>(r, [](JsonReader& in) { return in.read_string(); });
}

void RequestCodec::write(JsonWriter& w, const JacobianRequestIr& j) { j.write(w); }
JsonResult<JacobianRequestIr> RequestCodec::read(JsonReader& r) { return JacobianRequestIr::read(r); }

void ResourceMapCodec::write(JsonWriter& w, const ResourceIrMap& m) { write_json(w, m); }
JsonResult<ResourceIrMap> ResourceMapCodec::read(JsonReader& r) { return read_resources_json(r); }

void ConnectionListCodec::write(JsonWriter& w, const std::vector<ConnectionIr>& list) {
  write_json_array(w, list, [](JsonWriter& ww, const ConnectionIr& c) { write_record_json(ww, c); });
}
JsonResult<std::vector<ConnectionIr>> ConnectionListCodec::read(JsonReader& r) {
  return read_json_array<ConnectionIr>(r, [](JsonReader& in) { return read_record_json<ConnectionIr>(in); });
}

void PortIrListCodec::write(JsonWriter& w, const std::vector<PortIr>& list) { write_json(w, list); }
JsonResult<std::vector<PortIr>> PortIrListCodec::read(JsonReader& r) { return read_port_ir_list_json(r); }

JsonValue absent_config() { return JsonValue(); }

void BlockMapCodec::write(JsonWriter& w, const BlockIrMap& m) {
  write_json_object(w, m, [](JsonWriter& ww, const BlockIr& b) { write_record_json(ww, b); });
}

JsonResult<BlockIrMap> BlockMapCodec::read(JsonReader& r) {
  return read_json_object<BlockIrMap>(r, [](JsonReader& in) { return read_record_json<BlockIr>(in); });
}

// Recursion once per subsystem level, bounded by the reader's nesting limit
// (each level opens two containers).
JsonResult<SystemIrMap> SubsystemMapCodec::read(JsonReader& r) {
  return read_json_object<SystemIrMap>(r, [](JsonReader& in) { return read_record_json<SystemIr>(in); });
}

}  // namespace system_ir_codecs

namespace {

constexpr std::size_t kSubsystemsField = field_index<SystemIr>("subsystems");

// Fields [From, To) of a system, each as `,"name":value`.
template <std::size_t From, std::size_t To>
void write_system_fields(JsonWriter& w, const SystemIr& s) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (write_field_json<SystemIr, From + I>(w, s, From + I == 0), ...);
  }(std::make_index_sequence<To - From>{});
}

// Opens a system's object and writes it up to its subsystems' entries.
void open_system(JsonWriter& w, const SystemIr& s) {
  w.begin_object();
  write_system_fields<0, kSubsystemsField>(w, s);
  w.out().append(RecordLayout<SystemIr>::json_key(kSubsystemsField));
  w.begin_object();
}

// Closes the subsystems' object and writes the rest of the system.
void close_system(JsonWriter& w, const SystemIr& s) {
  w.end_object();
  write_system_fields<kSubsystemsField + 1, RecordLayout<SystemIr>::size>(w, s);
  w.end_object();
}

// The whole tree with an explicit stack: a builder nests subsystems deeper
// than any native stack would hold.
void write_system_tree(JsonWriter& w, const SystemIr& root) {
  struct Frame {
    const SystemIr* system;
    SystemIrMap::const_iterator next;
  };
  std::vector<Frame> stack;
  open_system(w, root);
  stack.push_back({&root, root.subsystems.begin()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.system->subsystems.end()) {
      close_system(w, *top.system);
      stack.pop_back();
      continue;
    }
    const bool first = top.next == top.system->subsystems.begin();
    const auto& [key, child] = *top.next;
    ++top.next;
    w.key(key, first);
    open_system(w, child);
    stack.push_back({&child, child.subsystems.begin()});
  }
}

}  // namespace

// ---- Requests -------------------------------------------------------------------

void JacobianRequestIr::write(JsonWriter& w) const { write_record_json(w, *this); }

JsonResult<JacobianRequestIr> JacobianRequestIr::read(JsonReader& r) {
  return read_record_json<JacobianRequestIr>(r);
}

Result<JsonValue> JacobianRequestIr::to_value() const {
  // The request's own form read back as a value, so that its keys and their
  // forms come from the field list.
  std::string bytes;
  CborWriter w(bytes);
  write_record_cbor(w, *this);
  CborReader r(bytes);
  CborResult<JsonValue> value = read_json_value(r);
  if (!value.ok()) return fail(KestavoError::Internal("Jacobian request: " + value.error().debug()));
  return std::move(value).value();
}

// ---- Resources ------------------------------------------------------------------

void ResourceIr::write(JsonWriter& w) const { write_record_json(w, *this); }

JsonResult<ResourceIr> ResourceIr::read(JsonReader& r) { return read_record_json<ResourceIr>(r); }

void write_json(JsonWriter& w, const ResourceIrMap& resources) {
  write_json_object(w, resources, [](JsonWriter& ww, const ResourceIr& res) { res.write(ww); });
}

JsonResult<ResourceIrMap> read_resources_json(JsonReader& r) {
  return read_json_object<ResourceIrMap>(r, [](JsonReader& in) { return ResourceIr::read(in); });
}

// ---- Documents ------------------------------------------------------------------

std::uint64_t written_expr_nodes(const SystemIr& system, std::uint64_t cap, WrittenExprs which) {
  WrittenNodeCounter counter(cap);
  bool within = true;
  auto add_ports = [&](const std::vector<PortIr>& ports) {
    for (const PortIr& p : ports) {
      if (within && p.expr) within = counter.add_tree(*p.expr);
    }
  };
  for_each_system_depth_first(system, [&](const SystemIr& s) {
    if (which == WrittenExprs::All) {
      add_ports(s.system_inputs);
      add_ports(s.system_outputs);
    }
    for (const auto& [key, block] : s.blocks) {
      for (const ExprNodeMap* map :
           {&block.output_exprs, &block.dynamics, &block.next_step, &block.constraints, &block.effects}) {
        for (const auto& [name, node] : *map) {
          if (within) within = counter.add_tree(node);
        }
      }
    }
  });
  return counter.total();
}

Result<void> check_written_expr_nodes(const SystemIr& system, WrittenExprs which) {
  if (written_expr_nodes(system, kMaxWrittenExprNodes, which) > kMaxWrittenExprNodes) {
    return fail(too_many_written_nodes());
  }
  return Ok{};
}

Result<std::string> SystemIr::write_json() const {
  // Counted before anything is written: a small graph can stand for trees
  // far too large to write.
  KS_TRY_VOID(check_written_expr_nodes(*this, WrittenExprs::All));
  std::string out;
  JsonWriter w(out);
  write_system_tree(w, *this);
  return out;
}

JsonResult<SystemIr> SystemIr::read_json(std::string_view text) {
  return read_json_document(text, [](JsonReader& r) { return read_record_json<SystemIr>(r); });
}

Result<std::string> system_ir_to_json_text(const SystemIr& system) { return system.write_json(); }

Result<SystemIr> system_ir_from_json_text(std::string_view text) {
  auto system = SystemIr::read_json(text);
  if (!system.ok()) return fail(invalid_system_ir_json(system.error()));
  return std::move(system).value();
}

KestavoError invalid_system_ir_json(const JsonError& error) {
  return KestavoError::SerializationError("Invalid SystemIR JSON: " + error.to_string());
}

}  // namespace kestavo
