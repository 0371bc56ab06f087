// The artifact schema dictionary of a system description.

#include "python/authoring/artifact_schema.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "error/kestavo_error.hpp"
#include "error/manifold_storage.hpp"
#include "ir/port_record.hpp"
#include "ir/system_ir_json.hpp"
#include "ir/system_ir_record.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/json_value.hpp"
#include "python/py_ref.hpp"
#include "python/authoring/description_forms.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// "representation" after "manifold" for SO3, whose storage must be a
// quaternion or a rotation matrix.
template <class Port>
bool put_representation(PyObject* d, const Port& p) {
  if (p.manifold != Manifold::SO3) return true;
  static PyObject* key = nullptr;
  auto representation = try_get_so3_representation(p.port.dim);
  if (!representation.ok()) {
    raise_error(std::move(representation).error());
    return false;
  }
  PyRef value = PyRef::steal(fixed_text(to_string(*representation)));
  return value && interned_key(key, "representation") && PyDict_SetItem(d, key, value.get()) == 0;
}

bool is_empty_config(const JsonValue& config) {
  return config.is_null() || (config.is_object() && config.as_object().empty());
}

}  // namespace

bool put_port_representation(PyObject* d, const PortDecl& p) { return put_representation(d, p); }
bool put_port_representation(PyObject* d, const PortIr& p) { return put_representation(d, p); }

PyObject* config_to_py(const JsonValue& config, DictContext&) {
  return is_empty_config(config) ? PyDict_New() : json_value_to_py(config);
}

PyObject* method_or_linear(const std::optional<std::string>& method, DictContext&) {
  return method ? new_str(*method) : fixed_text("linear");
}

// Each subsystem gets an empty dict here, queued in key order for the
// caller's loop to fill.
PyObject* defer_subsystems(const SystemIrMap& subsystems, DictContext& ctx) {
  return new_list_of(subsystems, [&](const auto& entry) {
    PyRef child = PyRef::steal(PyDict_New());
    if (child) ctx.deferred->push_back({&entry.second, child.get()});
    return child.release();
  });
}

namespace {

bool extract_bool(std::string_view arg, PyObject* obj, bool& out) {
  if (!PyBool_Check(obj)) {
    raise_cast_error(arg, obj, "bool");
    return false;
  }
  out = obj == Py_True;
  return true;
}

}  // namespace

PyObject* system_ir_to_artifact_schema(const SystemIr& system, bool include_exprs) {
  try {
    // All expressions counted first, as the JSON writer counts them, so
    // that nothing is built when their trees together are too large.
    if (include_exprs) {
      if (auto within = check_written_expr_nodes(system, WrittenExprs::BlocksOnly); !within.ok()) {
        return raise_error(std::move(within).error());
      }
    }
    PyRef out = PyRef::steal(PyDict_New());
    if (!out) return nullptr;
    // Last in, first out, each system's subsystems reversed once queued:
    // every subsystem's whole tree is filled before the next one.
    std::vector<DictContext::Deferred> stack{{&system, out.get()}};
    DictContext ctx{include_exprs, &stack};
    while (!stack.empty()) {
      const DictContext::Deferred next = stack.back();
      stack.pop_back();
      const std::size_t first = stack.size();
      if (!fill_record_dict(next.dict, *static_cast<const SystemIr*>(next.record), ctx)) return nullptr;
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
    return out.release();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyObject* artifact_schema_method(const SystemIr& system, PyObject* include_exprs) {
  bool include = true;
  if (include_exprs && !extract_bool("include_exprs", include_exprs, include)) return nullptr;
  return system_ir_to_artifact_schema(system, include);
}

const char* const kArtifactSchemaDoc =
    "_artifact_schema($self, *, include_exprs=True)\n--\n\nThe description as a normalised dict: blocks, "
    "connections, system ports, resources and subsystems (sorted by name); with include_exprs=False the five "
    "expression maps of every block are left empty.";

}  // namespace kestavo::py
