#pragma once
// The Python dict forms of the description's records, derived from their
// field lists (python/record_form.hpp): the artifact schema's dicts, and the
// plan views that show these records' fields.

#include <array>
#include <optional>
#include <string>
#include <tuple>

#include "ir/port.hpp"
#include "ir/port_record.hpp"
#include "ir/system_ir.hpp"
#include "ir/system_ir_record.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

inline PyObject* to_py(const SchemaText& s, DictContext&) { return new_str(s.view()); }

// What is no field, or converts otherwise (python/authoring/artifact_schema.cpp).
// "representation" after "manifold" for SO3; false with the exception set.
bool put_port_representation(PyObject* d, const PortDecl& p);
bool put_port_representation(PyObject* d, const PortIr& p);
// An empty or null config as {}.
PyObject* config_to_py(const JsonValue& config, DictContext& ctx);
// An absent method as "linear".
PyObject* method_or_linear(const std::optional<std::string>& method, DictContext& ctx);
// Empty dicts, left in ctx.deferred to be filled.
PyObject* defer_subsystems(const SystemIrMap& subsystems, DictContext& ctx);

// The dict forms of a description's records. Optional port fields are left
// out when absent; a block's name is its "key"; a Jacobian request's keys
// stand sorted, as in its JSON value.
template <>
struct PyForm<PortDecl> {
  static constexpr std::array order{"name",        "path", "dim",           "dtype",   "kind",
                                    "description", "unit", "default_value", "manifold"};
  static constexpr bool omit_absent = true;
  static bool extra(PyObject* d, const PortDecl& p) { return put_port_representation(d, p); }
};

template <>
struct PyForm<PortIr> {
  static constexpr std::array leave_out{"expr", "expr_id"};
  static constexpr bool omit_absent = true;
  static bool extra(PyObject* d, const PortIr& p) { return put_port_representation(d, p); }
};

template <>
struct PyForm<ResourceIr> {
  static constexpr std::tuple convert{py_field("method", method_or_linear)};
};

template <>
struct PyForm<ConnectionIr> {};

template <>
struct PyForm<JacobianRequestIr> {
  static constexpr bool sorted_keys = true;
};

template <>
struct PyForm<BlockIr> {
  static constexpr std::array order{"name",   "type_id",         "config",       "inputs",       "outputs",
                                    "states", "discrete_states", "params",       "effect_output_paths",
                                    "output_exprs", "dynamics",  "next_step",    "constraints",  "effects",
                                    "jacobian"};
  static constexpr std::array renames{Rename{"name", "key"}};
  static constexpr bool omit_absent = true;
  static constexpr std::tuple convert{py_field("config", config_to_py)};
};

template <>
struct PyForm<SystemIr> {
  static constexpr std::array order{"schema",        "name",           "blocks",    "connections",
                                    "system_inputs", "system_outputs", "resources", "subsystems"};
  static constexpr std::tuple convert{py_field("subsystems", defer_subsystems)};
};

}  // namespace kestavo::py
