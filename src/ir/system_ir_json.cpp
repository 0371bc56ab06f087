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
#include "ir/system_ir_record.hpp"
#include "model_codec/types_json.hpp"

namespace kestavo {
namespace system_ir_codecs {

JsonValue absent_config() { return JsonValue(); }

// Recursion once per subsystem level, bounded by the reader's nesting limit
// (each level opens two containers).
JsonResult<SystemIrMap> SubsystemMapCodec::read(JsonReader& r) {
  return JsonObjectCodec<SystemIrMap, RecordJsonCodec<SystemIr>>::read(r);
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
