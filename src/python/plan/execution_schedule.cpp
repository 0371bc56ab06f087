// PyExecutionSchedule: the plan's execution order named by block paths, with
// positions and direct dependencies, and its never-bound iterator class.

#include "python/plan/execution_schedule.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/schedule_view.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/layout_values.hpp"
#include "python/plan/plan_view_values.hpp"

namespace kestavo::py {

namespace {

// The plan is shared, never copied: it cannot change, so the view reads it
// in place. The block index is the plan's, built by the first view that
// needs it; it points into the plan's contexts.
struct ScheduleView {
  // Holding the shared record keeps the plan and its indexes alive as long as the view. schedule()
  // dereferences the schedule unchecked, so views are made only for plans that have one (see
  // compiled_plan_execution_schedule).
  SharedRecord record;

  const ExecutionSchedule& schedule() const { return *record->plan.schedule; }
  const ScheduleBlockIndex& index() const { return record->indexes.schedule_blocks(); }
};

// The paths are views into the plan's strings, so `plan` must outlive them. `next` is the index of
// the path the next call yields.
struct ScheduleIteration {
  SharedPlan plan;  // keeps the paths alive
  std::vector<std::string_view> paths;
  std::size_t next = 0;
};

const ScheduleView& view_of(PyObject* self) { return record_of<ScheduleView>(self); }

// Yields one new str per call, walking the list snapshotted when the iterator was made.
PyObject* iterator_next(PyObject* self) {
  ScheduleIteration& it = record_of<ScheduleIteration>(self);
  if (it.next >= it.paths.size()) return nullptr;  // exhausted: StopIteration without a value
  PyObject* path = new_str(it.paths[it.next]);
  // The position advances only when the str was made; on failure the error propagates and the same
  // path would be tried again.
  if (path) ++it.next;
  return path;
}

const ClassSpec iterator_class = iterator_spec<ScheduleIteration, iterator_next>(
    TypeId::ExecutionScheduleIterator, "PyExecutionScheduleIterator",
    "An iterator over the block paths of an execution schedule, in execution order.");

// A fresh list on every access, built from the schedule and the plan's block index.
PyObject* get_order(PyObject* self) {
  const ScheduleView& v = view_of(self);
  return new_text_list(scheduled_block_paths(v.schedule(), v.index()));
}

// Each iter() call computes its own path list, so iterators made from one schedule never share
// position.
PyObject* schedule_iter(PyObject* self) {
  const ScheduleView& v = view_of(self);
  ScheduleIteration it{shared_plan_in(v.record), scheduled_block_paths(v.schedule(), v.index()), 0};
  // The iterator type is built on the first iteration, before any object of that type is made.
  if (!lazy_class(iterator_class)) return nullptr;
  return new_native(TypeId::ExecutionScheduleIterator, std::move(it));
}

constexpr Signature<1> kPosition = one_required("PyExecutionSchedule.position", "block_path");
constexpr Signature<1> kDependents = one_required("PyExecutionSchedule.dependents_of", "block_path");
constexpr Signature<1> kDependencies = one_required("PyExecutionSchedule.dependencies_of", "block_path");

// None when scheduled_position finds nothing for the path; otherwise its position as a Python int.
PyObject* position(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  if (!extract_str("block_path", args[0], path)) return nullptr;
  const ScheduleView& v = view_of(self);
  auto pos = scheduled_position(v.schedule(), v.index(), path);
  if (!pos) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*pos);
}

// Side picks dependencies or dependents at compile time, so both methods share this body. A failed
// query raises through raise_plan_query_error instead of returning a list.
template <ScheduleNeighbours Side>
PyObject* neighbours(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  if (!extract_str("block_path", args[0], path)) return nullptr;
  const ScheduleView& v = view_of(self);
  auto found = scheduled_neighbours(v.schedule(), v.index(), path, Side);
  if (!found.ok()) return raise_plan_query_error(found.error());
  return new_text_list(*found);
}

Py_ssize_t schedule_length(PyObject* self) {
  // The count fits: the order is a vector in memory.
  return static_cast<Py_ssize_t>(view_of(self).schedule().order.size());
}

// A schedule with an empty order is falsy, although the plan getter still returns it rather than
// None.
int schedule_bool(PyObject* self) { return view_of(self).schedule().order.empty() ? 0 : 1; }

// Shows only the count: an order of three entries gives "ExecutionSchedule(blocks=3)".
PyObject* schedule_repr(PyObject* self) {
  return new_str("ExecutionSchedule(blocks=" + std::to_string(view_of(self).schedule().order.size()) + ")");
}

PyMethodDef schedule_methods[] = {
    fastcall_def<kPosition, position>(
        "position($self, block_path)\n--\n\nThe zero-based position of the block in execution order, or None "
        "for a path this schedule does not know."),
    fastcall_def<kDependencies, neighbours<ScheduleNeighbours::Dependencies>>(
        "dependencies_of($self, block_path)\n--\n\nThe paths of the blocks this block reads directly, one per "
        "dependency edge, most recent edge first; [] for an unknown path."),
    fastcall_def<kDependents, neighbours<ScheduleNeighbours::Dependents>>(
        "dependents_of($self, block_path)\n--\n\nThe paths of the blocks that read this block directly, one "
        "per dependency edge, most recent edge first; [] for an unknown path."),
    {},
};

PyGetSetDef schedule_getset[] = {
    readonly("order", getter<get_order>, "The block paths in execution order (blocks without a context left out)."),
    {},
};

}  // namespace

const ClassSpec execution_schedule_class{
    .id = TypeId::ExecutionSchedule, .name = "PyExecutionSchedule",
    .doc = "The execution order of a compiled plan, by block path, with positions and direct dependencies.",
    .define = [](TypeBuilder& t) {
      // Py_mp_length gives len(), Py_nb_bool truthiness and Py_tp_iter iteration, all read from
      // the same order.
      t.holds<ScheduleView>()
          .methods(schedule_methods)
          .getset(schedule_getset)
          .slot<int_slot<schedule_length>>(Py_mp_length)
          .slot<int_slot<schedule_bool>>(Py_nb_bool)
          .slot<unary<schedule_iter>>(Py_tp_iter)
          .repr(unary<schedule_repr>);
    }};

// None when the plan has no schedule; otherwise the view shares the plan's record and copies
// nothing.
PyObject* compiled_plan_execution_schedule(PyObject* plan) {
  const SharedRecord& record = plan_record_of(plan);
  if (!record->plan.schedule) Py_RETURN_NONE;
  return new_native(TypeId::ExecutionSchedule, ScheduleView{record});
}

}  // namespace kestavo::py
