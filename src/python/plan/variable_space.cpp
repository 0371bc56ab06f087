// Variable-space plans: records built in the core, shown as plain values.
// Each space is built once per plan (the plan's index) and shared by every
// view of it; its names are kept as a tuple of str beside it, so that
// `names` costs a list copy.

#include "python/plan/variable_space.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/variable_space_plan.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/layout_values.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {

// --- PyVariableRefPlan ------------------------------------------------------------

const VariableRefPlan& ref_of(PyObject* self) { return record_of<VariableRefPlan>(self); }

PyObject* shape_list(const std::vector<std::uint64_t>& shape) { return new_shape_list(shape); }

PyObject* ref_repr(PyObject* self) { return new_str(variable_ref_plan_repr(ref_of(self))); }

PyGetSetDef ref_getset[] = {
    {"name", member<&VariableRefPlan::name>, nullptr, "The variable's name within its space.", nullptr},
    {"path", member<&VariableRefPlan::path>, nullptr, "The full path: the port path, or the effect path.", nullptr},
    {"kind", member<&VariableRefPlan::kind>, nullptr,
     "The space's kind: 'x', 'xdot', 'xd', 'p', 'u', 'y' or 'effects'.", nullptr},
    {"dim", member<&VariableRefPlan::dim, shape_list>, nullptr, "The shape in the space's layout, as a list.",
     nullptr},
    {"unit", member<&VariableRefPlan::unit>, nullptr, "The declared unit; empty without metadata.", nullptr},
    {"description", member<&VariableRefPlan::description>, nullptr,
     "The declared description; empty without metadata.", nullptr},
    {"start", member<&VariableRefPlan::start>, nullptr, "The first index in the flat vector.", nullptr},
    {"size", member<&VariableRefPlan::size, new_exact_int>, nullptr, "The number of flat elements.", nullptr},
    {"default_value", member<&VariableRefPlan::default_value>, nullptr,
     "The compact JSON text of the default or initial value, or None.", nullptr},
    {"manifold", member<&VariableRefPlan::manifold>, nullptr, "'Euclidean' or 'SO3' from the port metadata, or None.",
     nullptr},
    {"representation", member<&VariableRefPlan::representation>, nullptr,
     "'Quaternion' or 'RotationMatrix' for an SO3 port, else None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- PyVariableSpacePlan ----------------------------------------------------------

struct SpaceView {
  SharedRecord record;
  const VariableSpacePlan* space;  // inside record->indexes
  VariableSpaceKind kind;
};

const SpaceView& view_of(PyObject* self) { return record_of<SpaceView>(self); }
const VariableSpacePlan& space_of(PyObject* self) { return *view_of(self).space; }

PyObject* space_kind(PyObject* self) { return to_python(space_of(self).kind); }
PyObject* space_total_size(PyObject* self) { return to_python(space_of(self).total_size); }

PyObject* space_refs(PyObject* self) {
  const auto& refs = space_of(self).refs;
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(refs.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    PyObject* item = new_native(TypeId::VariableRefPlan, VariableRefPlan(refs[i]));
    if (!item) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// A new list of the same str objects on every call.
PyObject* space_names(PyObject* self) {
  const SpaceView& v = view_of(self);
  PyRef& names = v.record->space_names[static_cast<std::size_t>(v.kind)];
  if (!names) {
    const auto& refs = v.space->refs;
    PyRef made = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(refs.size())));
    if (!made) return nullptr;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      PyObject* name = new_str(refs[i].name);
      if (!name) return nullptr;
      PyTuple_SetItem(made.get(), static_cast<Py_ssize_t>(i), name);
    }
    // A collection run by the allocations above may have made them already.
    if (!names) names = std::move(made);
  }
  return PySequence_List(names.get());
}

Py_ssize_t space_len(PyObject* self) { return static_cast<Py_ssize_t>(space_of(self).refs.size()); }

PyObject* space_repr(PyObject* self) { return new_str(variable_space_plan_repr(space_of(self))); }

PyGetSetDef space_getset[] = {
    {"kind", getter<space_kind>, nullptr, "The space's kind text.", nullptr},
    {"total_size", getter<space_total_size>, nullptr, "The length of the flat vector.", nullptr},
    {"refs", getter<space_refs>, nullptr, "The variables of the space, in layout order.", nullptr},
    {"names", getter<space_names>, nullptr, "The names of the variables, in the same order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// None for a space of the execution plan when the plan has none.
Result<PyObject*> space_view(PyObject* compiled_plan, VariableSpaceKind kind) {
  const SharedRecord& record = plan_record_of(compiled_plan);
  if (kind != VariableSpaceKind::Effects && !record->plan.execution_plan) Py_RETURN_NONE;
  const VariableSpacePlan* space = KS_TRY(record->indexes.space(kind));
  return new_native(TypeId::VariableSpacePlan, SpaceView{record, space, kind});
}

}  // namespace

const ClassSpec variable_ref_plan_class{
    TypeId::VariableRefPlan, "PyVariableRefPlan", "One variable of a variable space: name, path, position and metadata.",
    [](TypeBuilder& t) { t.holds<VariableRefPlan>().getset(ref_getset).repr(unary<ref_repr>); }};

const ClassSpec variable_space_plan_class{
    TypeId::VariableSpacePlan, "PyVariableSpacePlan",
    "The user-visible variables of one flat vector, with readable names unique within the space where possible.",
    [](TypeBuilder& t) {
      t.holds<SpaceView>()
          .getset(space_getset)
          .slot<int_slot<space_len>>(Py_mp_length)
          .repr(unary<space_repr>);
    }};

Result<PyObject*> plan_x_plan(PyObject* p) { return space_view(p, VariableSpaceKind::X); }
Result<PyObject*> plan_xdot_plan(PyObject* p) { return space_view(p, VariableSpaceKind::Xdot); }
Result<PyObject*> plan_xd_plan(PyObject* p) { return space_view(p, VariableSpaceKind::Xd); }
Result<PyObject*> plan_u_plan(PyObject* p) { return space_view(p, VariableSpaceKind::U); }
Result<PyObject*> plan_p_plan(PyObject* p) { return space_view(p, VariableSpaceKind::P); }
Result<PyObject*> plan_y_plan(PyObject* p) { return space_view(p, VariableSpaceKind::Y); }
Result<PyObject*> plan_effect_plan(PyObject* p) { return space_view(p, VariableSpaceKind::Effects); }

}  // namespace kestavo::py
