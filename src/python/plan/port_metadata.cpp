/*
 * Exposes a compiled plan's port metadata to Python. A lookup by path builds a view that holds the
 * shared plan record and the position of one row in its port table. The lookup converts the JSON
 * default once, so every read of default_value gives the same object. The other getters read their
 * fields from the row in place. Separate lookups and dict getters convert the parameter, state and
 * discrete-state default maps afresh on every call.
 */
#include "python/plan/port_metadata.hpp"

#include <optional>
#include <string>
#include <utility>

#include "plan/port_views.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/json_value.hpp"
#include "python/py_ref.hpp"
#include "python/authoring/description_forms.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Reads its record in place from the shared, immutable plan, its default
// converted once (every read gives the same object), with the
// representation of an SO3 port.
struct PortMetadataView {
  // Each access reads the row through this record, so the view copies none of the port's fields.
  SharedRecord record;
  // Position of the port within record->plan.port_metadata, taken from the iterator of the lookup
  // that made the view.
  std::size_t row;
  PyRef default_value;  // null for none
  std::optional<SO3Representation> representation;

  PortMetadataRef port() const { return record->plan.port_metadata[row]; }
};

const PortMetadataView& view_of(PyObject* self) { return record_of<PortMetadataView>(self); }
PortMetadataRef port_of(PyObject* self) { return view_of(self).port(); }

// Hands out a new reference to the object converted at lookup, so repeated reads share identity. A
// port without a default reads as None.
PyObject* get_default_value(PyObject* self) {
  PyObject* value = view_of(self).default_value.get();
  if (!value) Py_RETURN_NONE;
  return Py_NewRef(value);
}

// Builds the text prefix with std::string and lets %R format the shape list. For example, name x,
// path a.x and shape [3] give PyPortMetadata(name='x', path='a.x', dim=[3]).
PyObject* port_metadata_repr(PyObject* self) {
  const PortMetadataRef p = port_of(self);
  PyRef dim = PyRef::steal(new_dim_list(p.get<"dim">()));
  if (!dim) return nullptr;
  std::string head = "PyPortMetadata(name='";
  head.append(p.get<"name">()).append("', path='").append(p.get<"path">()).append("', dim=");
  PyRef prefix = PyRef::steal(new_str(head));
  if (!prefix) return nullptr;
  return PyUnicode_FromFormat("%U%R)", prefix.get(), dim.get());
}

// Every getter names the field it shows through the port's field list
// (checked at compile time); the default and representation are the view's
// own.
constexpr ViewGetter kPortMetadataGetters[] = {
    {"name", "The port's name."},
    {"path", "The port's full path in the system."},
    {"dim", "The port's shape as a list: [1], [n] or [rows, cols]."},
    {"dtype", "The element type: \"Float\" or \"Bool\"."},
    {"unit", "The physical unit."},
    {"description", "The port's description."},
    own_getter("default_value", "The default of a parameter port; None for other ports.", getter<get_default_value>),
    {"manifold", "\"Euclidean\" or \"SO3\" when the port names a manifold; else None."},
    own_getter("representation",
               "\"Quaternion\" or \"RotationMatrix\" for an SO3 port stored as [4] or [3, 3]; else None.",
               member<&PortMetadataView::representation>),
};

auto port_metadata_getset = view_getset<port_of, kPortMetadataGetters>();

const CompiledPlan& plan_of(PyObject* self) { return *shared_plan_of(self); }

constexpr Signature<1> kPortMetadata = one_required("PyCompiledPlan.port_metadata", "port_path");

PyObject* port_metadata(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  if (!extract_str("port_path", args[0], path)) return nullptr;
  const SharedRecord& record = plan_record_of(self);
  const PortMetadataMap& ports = record->plan.port_metadata;
  const auto found = ports.find(path);
  // An unknown path gives None, not an error.
  if (found == ports.end()) Py_RETURN_NONE;
  const PortMetadataRef port = found->second;
  PyRef default_value;
  // Only a port with a default gets one converted. Other ports keep a null PyRef, which
  // get_default_value shows as None.
  if (const JsonValue* d = port.get<"default_value">()) {
    // Only memory exhaustion makes this fail, and that is raised.
    default_value = PyRef::steal(json_value_to_py(*d));
    if (!default_value) return nullptr;
  }
  // The representation is derived once here from the manifold and the shape, so no read recomputes
  // it.
  return new_native(TypeId::PortMetadata,
                    PortMetadataView{.record = record,
                                     .row = found.position(),
                                     .default_value = std::move(default_value),
                                     .representation = port_representation(port.get<"manifold">(), port.get<"dim">())});
}

constexpr Signature<1> kParamDefault = one_required("PyCompiledPlan.param_default", "port_path");

PyObject* param_default(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  if (!extract_str("port_path", args[0], path)) return nullptr;
  // Unlike PyPortMetadata.default_value, the stored JSON is converted again on every call.
  const DefaultValueMap& defaults = plan_of(self).param_defaults;
  auto it = defaults.find(path);
  if (it == defaults.end()) Py_RETURN_NONE;
  return json_value_to_py(it->second);
}

// Shared by the three default getters. It makes a new dict keyed by path, whose values are
// converted from JSON on each call.
PyObject* defaults_dict(const DefaultValueMap& defaults) {
  return new_text_dict(defaults, [](const JsonValue& value) { return json_value_to_py(value); });
}

}  // namespace

const ClassSpec port_metadata_class{
    .id = TypeId::PortMetadata, .name = "PyPortMetadata",
    .doc = "Python-side port metadata whose fields correspond one to one to the port record.",
    .define = [](TypeBuilder& t) {
      t.holds<PortMetadataView>().getset(port_metadata_getset.data()).repr(unary<port_metadata_repr>);
    }};

PyMethodDef port_metadata_method() {
  return fastcall_def<kPortMetadata, port_metadata>(
      "port_metadata($self, port_path)\n--\n\nTyped port metadata by port path, None if absent; an SO3 manifold "
      "gets its representation name filled in.");
}

PyMethodDef param_default_method() {
  return fastcall_def<kParamDefault, param_default>(
      "param_default($self, port_path)\n--\n\nThe default value of the parameter at the port path, None if it "
      "has none.");
}

PyObject* plan_param_defaults(PyObject* self) { return defaults_dict(plan_of(self).param_defaults); }
PyObject* plan_state_defaults(PyObject* self) { return defaults_dict(plan_of(self).state_defaults); }
PyObject* plan_discrete_state_defaults(PyObject* self) {
  return defaults_dict(plan_of(self).discrete_state_defaults);
}

}  // namespace kestavo::py
