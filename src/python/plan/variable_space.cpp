// Variable-space plans: records built in the core, shown as plain values.
// Each space is built once per plan (the plan's index) and shared by every
// view of it; its names are kept as a tuple of str beside it, so that
// `names` costs a list copy.

#include "python/plan/variable_space.hpp"

#include <cstddef>
#include <vector>

#include "plan/variable_space_plan.hpp"
#include "plan/variable_space_record.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/plan_forms.hpp"
#include "python/py_ref.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// --- PyVariableRefPlan ------------------------------------------------------------

const VariableRefPlan& ref_of(PyObject* self) { return record_of<VariableRefPlan>(self); }

PyObject* ref_repr(PyObject* self) { return new_str(variable_ref_plan_repr(ref_of(self))); }

// Each getter reads from the VariableRefPlan the object holds. Here default_value is compact JSON
// text, not a converted Python value as in PyPortMetadata.
constexpr ViewGetter kRefGetters[] = {
    {"name", "The variable's name within its space."},
    {"path", "The full path: the port path, or the effect path."},
    {"kind", "The space's kind: 'x', 'xdot', 'xd', 'p', 'u', 'y' or 'effects'."},
    {"dim", "The shape in the space's layout, as a list."},
    {"unit", "The declared unit; empty without metadata."},
    {"description", "The declared description; empty without metadata."},
    {"start", "The first index in the flat vector."},
    {"size", "The number of flat elements."},
    {"default_value", "The compact JSON text of the default or initial value, or None."},
    {"manifold", "'Euclidean' or 'SO3' from the port metadata, or None."},
    {"representation", "'Quaternion' or 'RotationMatrix' for an SO3 port, else None."},
};

auto ref_getset = view_getset<ref_of, kRefGetters>();

// --- PyVariableSpacePlan ----------------------------------------------------------

struct SpaceView {
  // Its indexes own the space pointed to below, and its space_names holds the cached name tuples.
  SharedRecord record;
  const VariableSpacePlan* space;  // inside record->indexes
  // Indexes record->space_names, which has one cached tuple slot per space kind.
  VariableSpaceKind kind;
};

const SpaceView& view_of(PyObject* self) { return record_of<SpaceView>(self); }
const VariableSpacePlan& space_of(PyObject* self) { return *view_of(self).space; }


PyObject* space_refs(PyObject* self) {
  const auto& refs = space_of(self).refs;
  // Each read makes new PyVariableRefPlan objects, each holding its own VariableRefPlan
  // constructed from the space's entry.
  return new_list_of(refs, [](const auto& ref) { return new_native(TypeId::VariableRefPlan, VariableRefPlan(ref)); });
}

// A new list of the same str objects on every call.
PyObject* space_names(PyObject* self) {
  const SpaceView& v = view_of(self);
  // The cache lives in the shared record, so every view of the same space kind reuses one tuple.
  PyRef& names = v.record->space_names[static_cast<std::size_t>(v.kind)];
  if (!names) {
    const auto& refs = v.space->refs;
    // On a failure below, the PyRef drops the partly filled tuple. Its unset items are still null,
    // which tuple deallocation accepts.
    PyRef made = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(refs.size())));
    if (!made) return nullptr;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      PyObject* name = new_str(refs[i].name);
      if (!name) return nullptr;
      // PyTuple_SetItem takes over the reference to name, so it is not released here.
      PyTuple_SetItem(made.get(), static_cast<Py_ssize_t>(i), name);
    }
    // A collection run by the allocations above may have made them already.
    if (!names) names = std::move(made);
  }
  // Copies the cached tuple into a new list, so a caller can change the list without touching the
  // cache.
  return PySequence_List(names.get());
}

// The length is the number of variables, not the flat total_size.
Py_ssize_t space_len(PyObject* self) { return static_cast<Py_ssize_t>(space_of(self).refs.size()); }

PyObject* space_repr(PyObject* self) { return new_str(variable_space_plan_repr(space_of(self))); }

constexpr ViewGetter kSpaceGetters[] = {
    {"kind", "The space's kind text."},
    {"total_size", "The length of the flat vector."},
    own_getter("refs", "The variables of the space, in layout order.", getter<space_refs>),
    own_getter("names", "The names of the variables, in the same order.", getter<space_names>),
};

// The plain getters read from the VariableSpacePlan given by space_of. The getters refs and names
// are computed in this file.
auto space_getset = view_getset<space_of, kSpaceGetters>();

}  // namespace

const ClassSpec variable_ref_plan_class{
    .id = TypeId::VariableRefPlan, .name = "PyVariableRefPlan",
    .doc = "One variable of a variable space: name, path, position and metadata.",
    .define = [](TypeBuilder& t) { t.holds<VariableRefPlan>().getset(ref_getset.data()).repr(unary<ref_repr>); }};

const ClassSpec variable_space_plan_class{
    .id = TypeId::VariableSpacePlan, .name = "PyVariableSpacePlan",
    .doc = "The user-visible variables of one flat vector, with readable names unique within the space where possible.",
    .define = [](TypeBuilder& t) {
      t.holds<SpaceView>()
          .getset(space_getset.data())
          .slot<int_slot<space_len>>(Py_mp_length)
          .repr(unary<space_repr>);
    }};

Result<PyObject*> plan_space(PyObject* compiled_plan, VariableSpaceKind kind) {
  const SharedRecord& record = plan_record_of(compiled_plan);
  // Every kind but Effects needs the execution plan and gives None without it. Effects is looked
  // up either way.
  if (kind != VariableSpaceKind::Effects && !record->plan.execution_plan) Py_RETURN_NONE;
  // The record's index supplies the space, built once per plan. A failure to build it is returned
  // through KS_TRY.
  const VariableSpacePlan* space = KS_TRY(record->indexes.space(kind));
  // The kind is stored so that space_names can find this space's cache slot.
  return new_native(TypeId::VariableSpacePlan, SpaceView{record, space, kind});
}

}  // namespace kestavo::py
