#include "python/plan/resources.hpp"

#include "plan/resource_view.hpp"
#include "python/convert.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/json_value.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

PyObject* optional_json(const JsonValue* value) {
  if (!value) Py_RETURN_NONE;
  return json_value_to_py(*value);
}

bool set(PyObject* dict, const char* key, PyObject* value) {
  PyRef owned = PyRef::steal(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

PyObject* optional_u64(const std::optional<std::uint64_t>& n) {
  if (!n) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*n);
}

PyObject* optional_dim(const Dimension* dim) {
  if (!dim) Py_RETURN_NONE;
  return new_dim_list(*dim);
}

// Keys in this order; each value is made only when the one before it was set.
PyObject* resource_dict(const ResourceIr& resource) {
  const ResourceView view = resource_view(resource);
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  const bool ok = set(d, "kind", new_str(view.kind)) && set(d, "path", new_str(view.path)) &&
                  set(d, "name", new_str(view.name)) && set(d, "data", optional_json(view.data)) &&
                  set(d, "grid_points", optional_json(view.grid_points)) &&
                  set(d, "values", optional_json(view.values)) && set(d, "method", new_str(view.method)) &&
                  set(d, "n_out", optional_u64(view.n_out)) && set(d, "output_shape", optional_dim(view.output_shape));
  if (!ok) return nullptr;
  return dict.release();
}

}  // namespace

PyObject* plan_resources(PyObject* compiled_plan) {
  return new_text_dict(shared_plan_of(compiled_plan)->resources, resource_dict);
}

}  // namespace kestavo::py
