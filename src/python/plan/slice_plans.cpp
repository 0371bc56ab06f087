// Slice plans and the effect layout: views that point into the shared plan.
// Iterators share it too and build each tuple as it is asked for.

#include "python/plan/slice_plans.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "artifact/effect_layout_record.hpp"
#include "artifact/slice_plan_record.hpp"
#include "plan/slice_plan_view.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/layout_values.hpp"
#include "python/plan/plan_forms.hpp"
#include "python/plan/plan_view_values.hpp"
#include "python/py_ref.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// The payload of PySlicePlan: the shared plan and one SlicePlan member of its execution plan,
// picked by plan_slice_plan.
struct SlicePlanView {
  // Held so that the slices pointer, which points inside it, stays valid for as long as the view
  // does.
  SharedPlan plan;
  const SlicePlan* slices;  // inside *plan
};

// Iterator state with its own plan handle and slice pointer, so it does not rely on the
// PySlicePlan that made it. The field next is the index of the slice to give next.
struct SlicePlanCursor {
  SharedPlan plan;
  const SlicePlan* slices;
  std::size_t next = 0;
};

struct EffectLayoutView {
  SharedPlan plan;
  const EffectLayout* layout;  // inside *plan
};

// The entries were checked against the map when the iterator was made.
struct EffectLayoutCursor {
  // Each entry holds pointers into the layout for its path and slot, so the plan is kept here for
  // as long as the cursor lives.
  SharedPlan plan;
  // Ordered once when the iterator is made, so each __next__ only formats the next entry.
  std::vector<EffectEntry> entries;
  std::size_t next = 0;
};

// (path, start, size, shape).
PyObject* new_effect_tuple(const EffectEntry& e) { return new_slice_entry(*e.path, e.slot->offset, e.slot->shape); }

// --- iterators --------------------------------------------------------------------

PyObject* slice_iter_next(PyObject* self) {
  SlicePlanCursor& c = record_of<SlicePlanCursor>(self);
  // Returning null with no exception set ends iteration. The field next never passes the end, so
  // later calls keep ending it.
  if (c.next >= c.slices->slices.size()) return nullptr;  // StopIteration without a value
  DictContext ctx;
  // The field next advances only after its index is read. With 3 slices, calls give entries 0, 1
  // and 2, then stop.
  return to_py(c.slices->slices[c.next++], ctx);
}

const ClassSpec slice_plan_iterator_class = iterator_spec<SlicePlanCursor, slice_iter_next>(
    TypeId::SlicePlanIterator, "PySlicePlanIterator", "The iterator of PySlicePlan.");

PyObject* effect_iter_next(PyObject* self) {
  EffectLayoutCursor& c = record_of<EffectLayoutCursor>(self);
  // Same ending rule as slice_iter_next, with an index into the pre-ordered entries.
  if (c.next >= c.entries.size()) return nullptr;
  return new_effect_tuple(c.entries[c.next++]);
}

const ClassSpec effect_layout_iterator_class = iterator_spec<EffectLayoutCursor, effect_iter_next>(
    TypeId::EffectLayoutIterator, "PyEffectLayoutIterator", "The iterator of PyEffectLayout.");

// --- PySlicePlan ------------------------------------------------------------------

const SlicePlanView& slice_plan_of(PyObject* self) { return record_of<SlicePlanView>(self); }
const SlicePlan& slices_of(PyObject* self) { return *slice_plan_of(self).slices; }

PyObject* get_slice_keys(PyObject* self) {
  const auto& slices = slice_plan_of(self).slices->slices;
  // A new list of keys in slice order on every read.
  return new_list(slices.size(), [&](std::size_t i) { return new_str(slices[i].key); });
}

Py_ssize_t slice_plan_len(PyObject* self) {
  return static_cast<Py_ssize_t>(slice_plan_of(self).slices->slices.size());
}

// An empty slice plan is falsy.
int slice_plan_bool(PyObject* self) { return slice_plan_of(self).slices->slices.empty() ? 0 : 1; }

PyObject* slice_plan_iter(PyObject* self) {
  // The iterator's type is built on first use. If building it fails, the exception is already set
  // and no cursor is made.
  if (!lazy_class(slice_plan_iterator_class)) return nullptr;
  const SlicePlanView& v = slice_plan_of(self);
  return new_native(TypeId::SlicePlanIterator, SlicePlanCursor{v.plan, v.slices, 0});
}

PyObject* slice_plan_repr_slot(PyObject* self) { return new_str(slice_plan_repr(*slice_plan_of(self).slices)); }

constexpr ViewGetter kSlicePlanGetters[] = {
    {"slices", "The (start, size, shape, key) of each slice."},
    {"total_size", "The flat total length."},
    own_getter("keys", "The slice keys.", getter<get_slice_keys>),
};

// The plain getters read their fields from the SlicePlan given by slices_of. Only keys is computed
// in this file.
auto slice_plan_getset = view_getset<slices_of, kSlicePlanGetters>();

// --- PyEffectLayout ---------------------------------------------------------------

const EffectLayout& effects_of(PyObject* self) { return *record_of<EffectLayoutView>(self).layout; }

constexpr Signature<1> kEffectGetLayout = one_required("PyEffectLayout.get_layout", "path");
constexpr Signature<1> kEffectGetStart = one_required("PyEffectLayout.get_start", "path");
constexpr Signature<1> kEffectGetSize = one_required("PyEffectLayout.get_size", "path");
constexpr Signature<1> kEffectContains = one_required("PyEffectLayout.contains", "path");

// Selects which answer effect_lookup gives. Each method in effect_layout_methods instantiates the
// template with one value.
enum class Part { Layout, Start, Size, Contains };

template <Part What>
PyObject* effect_lookup(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  if (!extract_str("path", args[0], path)) return nullptr;
  // A single lookup serves all four methods.
  const EffectSlot* slot = find_effect(effects_of(self), path);
  // contains never gives None. It answers False for an absent path, where the other three give
  // None.
  if constexpr (What == Part::Contains) {
    return PyBool_FromLong(slot != nullptr);
  } else {
    if (!slot) Py_RETURN_NONE;
    if constexpr (What == Part::Layout) return new_layout_triple(slot->offset, slot->shape);
    if constexpr (What == Part::Start) return PyLong_FromUnsignedLongLong(slot->offset);
    // The size comes from the slot's shape as an exact count. For example, a [3, 4] shape gives
    // 12.
    if constexpr (What == Part::Size) return new_exact_int(exact_element_count(slot->shape));
  }
}

Result<PyObject*> effect_dump(PyObject* self) {
  // KS_TRY passes a failure of ordered_effect_entries on as this function's result, before any
  // dict is made.
  const std::vector<EffectEntry> entries = KS_TRY(ordered_effect_entries(effects_of(self)));
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const EffectEntry& e : entries) {
    // On failure, set_layout_item leaves the exception set, and the PyRef releases the partly
    // filled dict.
    if (!set_layout_item(dict.get(), *e.path, e.slot->offset, e.slot->shape)) return nullptr;
  }
  return dict.release();
}

Result<PyObject*> effect_layout_iter(PyObject* self) {
  const EffectLayoutView& v = record_of<EffectLayoutView>(self);
  // The entries are ordered and checked here, before the iterator exists, so __next__ needs no
  // further checks. An ordering failure returns before the iterator type is built.
  std::vector<EffectEntry> entries = KS_TRY(ordered_effect_entries(*v.layout));
  if (!lazy_class(effect_layout_iterator_class)) return nullptr;
  // The ordered entries move into the cursor, along with its own copy of the plan handle.
  return new_native(TypeId::EffectLayoutIterator, EffectLayoutCursor{v.plan, std::move(entries), 0});
}

// Counts the layout's entries directly, without ordering them as iteration and dump do.
Py_ssize_t effect_layout_len(PyObject* self) { return static_cast<Py_ssize_t>(effects_of(self).effect_layout.size()); }

PyObject* effect_layout_repr_slot(PyObject* self) { return new_str(effect_layout_repr(effects_of(self))); }

constexpr ViewGetter kEffectLayoutGetters[] = {
    {"paths", "All effect paths, in layout order.", "ordered_paths"},
    {"total_size", "The flat total length."},
};

auto effect_layout_getset = view_getset<effects_of, kEffectLayoutGetters>();

PyMethodDef effect_layout_methods[] = {
    fastcall_def<kEffectGetLayout, effect_lookup<Part::Layout>>(
        "get_layout($self, path)\n--\n\n(start, size, shape) of the effect path, or None when absent."),
    fastcall_def<kEffectGetStart, effect_lookup<Part::Start>>(
        "get_start($self, path)\n--\n\nThe start index of the effect path, or None when absent."),
    fastcall_def<kEffectGetSize, effect_lookup<Part::Size>>(
        "get_size($self, path)\n--\n\nThe flat element count of the effect path, or None when absent."),
    fastcall_def<kEffectContains, effect_lookup<Part::Contains>>(
        "contains($self, path)\n--\n\nWhether the path is in the layout."),
    noargs_def<effect_dump>("dump",
                            "dump($self)\n--\n\nThe layout as a dict from effect path to (start, size, shape)."),
    {},
};

}  // namespace

const ClassSpec slice_plan_class{
    .id = TypeId::SlicePlan, .name = "PySlicePlan",
    .doc = "The index slice plan of one part of the execution plan.",
    .define = [](TypeBuilder& t) {
      t.holds<SlicePlanView>()
          .getset(slice_plan_getset.data())
          .slot<int_slot<slice_plan_len>>(Py_mp_length)
          .slot<int_slot<slice_plan_bool>>(Py_nb_bool)
          .slot<unary<slice_plan_iter>>(Py_tp_iter)
          .repr(unary<slice_plan_repr_slot>);
    }};

const ClassSpec effect_layout_class{
    .id = TypeId::EffectLayout, .name = "PyEffectLayout",
    .doc = "The memory layout of the effect signals. It is keyed by string paths and needs no port-identifier "
           "conversion.",
    .define = [](TypeBuilder& t) {
      // There is no __bool__ slot, so truth falls back to the length slot and an empty layout is
      // falsy.
      t.holds<EffectLayoutView>()
          .getset(effect_layout_getset.data())
          .methods(effect_layout_methods)
          .slot<unary<effect_layout_iter>>(Py_tp_iter)
          .slot<int_slot<effect_layout_len>>(Py_mp_length)
          .repr(unary<effect_layout_repr_slot>);
    }};

// The argument member picks which SlicePlan of the execution plan the view shows. Without an
// execution plan, the getter gives None.
PyObject* plan_slice_plan(PyObject* compiled_plan, SlicePlan ExecutionPlan::*member) {
  const SharedPlan& plan = shared_plan_of(compiled_plan);
  if (!plan->execution_plan) Py_RETURN_NONE;
  // The stored pointer goes into the plan held by the view's own copy of the SharedPlan.
  return new_native(TypeId::SlicePlan, SlicePlanView{plan, &((*plan->execution_plan).*member)});
}

PyObject* plan_effect_layout(PyObject* compiled_plan) {
  const SharedPlan& plan = shared_plan_of(compiled_plan);
  // Always makes a view, because the effect layout is a direct member of the plan rather than part
  // of the optional execution plan.
  return new_native(TypeId::EffectLayout, EffectLayoutView{plan, &plan->effect_layout});
}

}  // namespace kestavo::py
