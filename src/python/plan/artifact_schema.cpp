// The artifact schema dictionary of a system description.

#include "python/plan/artifact_schema.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "error/kestavo_error.hpp"
#include "ir/system_ir_json.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/plan/expr_node.hpp"
#include "python/plan/conversions.hpp"
#include "python/plan/dict_keys.hpp"
#include "python/plan/json_value.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

PyObject* text(std::string_view s) { return new_str(s); }

// None when the dimension is absent; otherwise the list that new_dim_list makes.
PyObject* optional_dim(const std::optional<Dimension>& dim) {
  if (!dim) Py_RETURN_NONE;
  return new_dim_list(*dim);
}

// "manifold", and "representation" for SO3, whose storage must be a
// quaternion or a rotation matrix.
bool put_manifold(PyObject* d, const std::optional<Manifold>& manifold, const Dimension& dim) {
  // No manifold adds nothing, and any manifold but SO3 adds only "manifold". SO3 also adds the
  // representation read from the dimension. When that read fails the error is raised while
  // "manifold" is already set, but every caller then drops the whole dict.
  if (!manifold) return true;
  if (!put(d, Key::manifold, fixed_text(to_string(*manifold)))) return false;
  if (*manifold != Manifold::SO3) return true;
  auto representation = try_get_so3_representation(dim);
  if (!representation.ok()) {
    raise_error(std::move(representation).error());
    return false;
  }
  return put(d, Key::representation, fixed_text(to_string(*representation)));
}

// The seven fixed keys come first, then default_value only when the declaration has one, then the
// manifold entries. On any failure the PyRef drops the partly filled dict.
PyObject* port_decl_to_py(const PortDecl& p) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  PyObject* o = d.get();
  if (!put(o, Key::name, text(p.name)) || !put(o, Key::path, text(p.path)) || !put(o, Key::dim, new_dim_list(p.dim)) ||
      !put(o, Key::dtype, fixed_text(to_string(p.dtype))) || !put(o, Key::kind, fixed_text(name_of(p.kind))) ||
      !put(o, Key::description, text(p.description)) || !put(o, Key::unit, text(p.unit))) {
    return nullptr;
  }
  if (p.default_value && !put(o, Key::default_value, json_value_to_py(*p.default_value))) return nullptr;
  if (!put_manifold(o, p.manifold, p.dim)) return nullptr;
  return d.release();
}

PyObject* resource_to_py(const ResourceIr& r) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  PyObject* o = d.get();
  // The list of input dimensions is made whole before any entry of the dict is set, with one inner
  // list per dimension, in order.
  PyRef input_dims = PyRef::steal(PyList_New(0));
  if (!input_dims) return nullptr;
  for (const Dimension& dim : r.input_dims) {
    PyRef item = PyRef::steal(new_dim_list(dim));
    if (!item || PyList_Append(input_dims.get(), item.get()) < 0) return nullptr;
  }
  // n_out is None when absent, and a missing method is written as "linear".
  PyRef n_out = PyRef::steal(r.n_out ? PyLong_FromUnsignedLongLong(*r.n_out) : Py_NewRef(Py_None));
  if (!put(o, Key::path, text(r.path)) || !put(o, Key::name, text(r.name)) ||
      !put(o, Key::kind, fixed_text(name_of(r.kind))) || !put(o, Key::data, json_value_to_py(r.data)) ||
      !put(o, Key::input_dims, input_dims.release()) || !put(o, Key::output_dim, optional_dim(r.output_dim)) ||
      !put(o, Key::value_shape, optional_dim(r.value_shape)) ||
      !put(o, Key::grid_shape, optional_dim(r.grid_shape)) ||
      !put(o, Key::method, r.method ? text(*r.method) : fixed_text("linear")) || !put(o, Key::n_out, n_out.release()) ||
      !put(o, Key::output_shape, optional_dim(r.output_shape))) {
    return nullptr;
  }
  return d.release();
}

// Sets `d[key]` to `map[k] -> convert(value)` for every entry, in map order.
template <class Map, class Convert>
bool put_map(PyObject* d, Key key, const Map& map, Convert&& convert) {
  PyRef out = PyRef::steal(PyDict_New());
  if (!out) return false;
  for (const auto& [k, v] : map) {
    PyRef name = PyRef::steal(text(k));
    // A failed key leaves value empty, so one test covers both failures. The finished dict is set
    // under key only once every entry is in.
    PyRef value = name ? PyRef::steal(convert(v)) : PyRef();
    if (!value || PyDict_SetItem(out.get(), name.get(), value.get()) < 0) return false;
  }
  return put(d, key, out.release());
}

bool is_empty_config(const JsonValue& config) {
  // True for JSON null and for an empty object. In block_to_py both come out as a new empty dict,
  // so a block without config still shows {}.
  return config.is_null() || (config.is_object() && config.as_object().empty());
}

PyObject* block_to_py(const BlockIr& b, bool include_exprs) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  PyObject* o = d.get();
  if (!put(o, Key::key, text(b.name)) || !put(o, Key::type_id, text(b.type_id)) ||
      !put(o, Key::config, is_empty_config(b.config) ? PyDict_New() : json_value_to_py(b.config)) ||
      !put(o, Key::inputs, port_decls_to_py_dict(b.inputs)) ||
      !put(o, Key::outputs, port_decls_to_py_dict(b.outputs)) ||
      !put(o, Key::states, port_decls_to_py_dict(b.states)) ||
      !put(o, Key::discrete_states, port_decls_to_py_dict(b.discrete_states)) ||
      !put(o, Key::params, port_decls_to_py_dict(b.params)) ||
      !put_map(o, Key::effect_output_paths, b.effect_output_paths, [](const std::string& p) { return text(p); })) {
    return nullptr;
  }
  // The two arrays are parallel: entry i of the keys names entry i of the maps. With include_exprs
  // false the five keys are still set, each to an empty dict.
  const Key expr_keys[] = {Key::output_exprs, Key::dynamics, Key::next_step, Key::constraints, Key::effects};
  const ExprNodeMap* expr_maps[] = {&b.output_exprs, &b.dynamics, &b.next_step, &b.constraints, &b.effects};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!put(o, expr_keys[i], include_exprs ? expr_nodes_to_py_dict(*expr_maps[i]) : PyDict_New())) return nullptr;
  }
  if (b.jacobian) {
    // The Jacobian is set only when present. Its conversion to a JSON value may fail, and that
    // error is raised as it is.
    auto value = b.jacobian->to_value();
    if (!value.ok()) return raise_error(std::move(value).error());
    if (!put(o, Key::jacobian, json_value_to_py(*value))) return nullptr;
  }
  return d.release();
}

PyObject* port_list(const std::vector<PortIr>& ports) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const PortIr& port : ports) {
    PyRef item = PyRef::steal(port_ir_to_py_dict(port));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

// A system dict made and placed in its parent's list, to be filled.
struct Pending {
  const SystemIr* system;
  // Borrowed, because the parent's list holds the dict from the moment it is queued, so popping an
  // entry needs no release.
  PyObject* dict;  // borrowed: the result owns it
};

// Sets the entries of one system dict; each subsystem gets an empty dict in
// "subsystems", queued in key order.
bool fill(const SystemIr& s, PyObject* o, bool include_exprs, std::vector<Pending>& queue) {
  // Keys are set in a fixed order: schema, name, blocks, connections, system ports, resources,
  // then subsystems.
  if (!put(o, Key::schema, text(s.schema)) || !put(o, Key::name, text(s.name)) ||
      !put_map(o, Key::blocks, s.blocks, [&](const BlockIr& b) { return block_to_py(b, include_exprs); })) {
    return false;
  }
  PyRef connections = PyRef::steal(PyList_New(0));
  if (!connections) return false;
  for (const ConnectionIr& c : s.connections) {
    // Each connection becomes a dict of src and dst, appended in the description's order.
    PyRef item = PyRef::steal(PyDict_New());
    if (!item || !put(item.get(), Key::src, text(c.src)) || !put(item.get(), Key::dst, text(c.dst)) ||
        PyList_Append(connections.get(), item.get()) < 0) {
      return false;
    }
  }
  if (!put(o, Key::connections, connections.release()) ||
      !put(o, Key::system_inputs, port_list(s.system_inputs)) ||
      !put(o, Key::system_outputs, port_list(s.system_outputs)) ||
      !put_map(o, Key::resources, s.resources, resource_to_py)) {
    return false;
  }
  // The map is ordered by the bytes of its keys.
  PyRef subsystems = PyRef::steal(PyList_New(0));
  if (!subsystems) return false;
  for (const auto& entry : s.subsystems) {
    // The child dict goes into the list before it is queued, so the list owns it and the queued
    // pointer stays valid while the result lives.
    PyRef child = PyRef::steal(PyDict_New());
    if (!child || PyList_Append(subsystems.get(), child.get()) < 0) return false;
    queue.push_back({&entry.second, child.get()});
  }
  return put(o, Key::subsystems, subsystems.release());
}

bool extract_bool(std::string_view arg, PyObject* obj, bool& out) {
  // Only True and False pass; an int such as 1 is refused with the cast error naming arg.
  if (!PyBool_Check(obj)) {
    raise_cast_error(arg, obj, "bool");
    return false;
  }
  out = obj == Py_True;
  return true;
}

}  // namespace

PyObject* port_decls_to_py_dict(const PortDeclMap& decls) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  // Keys come in map order, and each declaration is converted by port_decl_to_py.
  for (const auto& [k, decl] : decls) {
    PyRef name = PyRef::steal(text(k));
    PyRef value = name ? PyRef::steal(port_decl_to_py(decl)) : PyRef();
    if (!value || PyDict_SetItem(d.get(), name.get(), value.get()) < 0) return nullptr;
  }
  return d.release();
}

PyObject* port_ir_to_py_dict(const PortIr& p) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  PyObject* o = d.get();
  // Like port_decl_to_py, but without kind, and with signal_kind only when set.
  if (!put(o, Key::name, text(p.name)) || !put(o, Key::path, text(p.path)) || !put(o, Key::dim, new_dim_list(p.dim)) ||
      !put(o, Key::dtype, fixed_text(to_string(p.dtype))) || !put(o, Key::description, text(p.description)) ||
      !put(o, Key::unit, text(p.unit))) {
    return nullptr;
  }
  if (p.signal_kind && !put(o, Key::signal_kind, fixed_text(name_of(*p.signal_kind)))) return nullptr;
  if (p.default_value && !put(o, Key::default_value, json_value_to_py(*p.default_value))) return nullptr;
  if (!put_manifold(o, p.manifold, p.dim)) return nullptr;
  return d.release();
}

PyObject* expr_nodes_to_py_dict(const ExprNodeMap& exprs) {
  PyRef d = PyRef::steal(PyDict_New());
  if (!d) return nullptr;
  for (const auto& [k, node] : exprs) {
    PyRef name = PyRef::steal(text(k));
    // Each tree is expanded in the View form of expr_tree_to_py, in the map's key order.
    PyRef value = name ? PyRef::steal(expr_tree_to_py(node, ExprDictForm::View)) : PyRef();
    if (!value || PyDict_SetItem(d.get(), name.get(), value.get()) < 0) return nullptr;
  }
  return d.release();
}

PyObject* system_ir_to_artifact_schema(const SystemIr& system, bool include_exprs) {
  try {
    // All expressions counted first, as the JSON writer counts them, so
    // that nothing is built when their trees together are too large.
    if (include_exprs) {
      // BlocksOnly is the counting the JSON writer uses. When it refuses, its error is raised
      // before any dict exists.
      if (auto within = check_written_expr_nodes(system, WrittenExprs::BlocksOnly); !within.ok()) {
        return raise_error(std::move(within).error());
      }
    }
    PyRef out = PyRef::steal(PyDict_New());
    if (!out) return nullptr;
    // Last in, first out, each system's subsystems reversed once queued:
    // every subsystem's whole tree is filled before the next one.
    std::vector<Pending> stack{{&system, out.get()}};
    while (!stack.empty()) {
      // Copied, because pop_back and the pushes in fill would leave a reference dangling.
      const Pending next = stack.back();
      stack.pop_back();
      // Marks where this system's newly queued subsystems start, so that only they are reversed.
      const std::size_t first = stack.size();
      if (!fill(*next.system, next.dict, include_exprs, stack)) return nullptr;
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
    return out.release();
  } catch (const std::bad_alloc&) {
    // An allocation failure in the vector or in a string becomes MemoryError, and PyRef out drops
    // everything built so far.
    return PyErr_NoMemory();
  }
}

PyObject* artifact_schema_method(const SystemIr& system, PyObject* include_exprs) {
  bool include = true;
  // A null include_exprs means the keyword was not given, which reads as true.
  if (include_exprs && !extract_bool("include_exprs", include_exprs, include)) return nullptr;
  return system_ir_to_artifact_schema(system, include);
}

// The text before the "--" line is the signature Python shows for both methods.
const char* const kArtifactSchemaDoc =
    "_artifact_schema($self, *, include_exprs=True)\n--\n\nThe description as a normalised dict: blocks, "
    "connections, system ports, resources and subsystems (sorted by name); with include_exprs=False the five "
    "expression maps of every block are left empty.";

}  // namespace kestavo::py
