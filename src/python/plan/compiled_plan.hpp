#pragma once
// The class PyCompiledPlan: one immutable CompiledPlan, shared with the views
// made from it together with the indexes those views answer from.

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "model/ids.hpp"
#include "plan/compiled_plan.hpp"
#include "plan/plan_indexes.hpp"
#include "plan/port_paths.hpp"
#include "python/py.hpp"
#include "python/py_ref.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

// The plan is never changed after it is made, so the plan object and every
// view taken from it hold the same record instead of copies; a view then
// outlives the plan object.
using SharedPlan = std::shared_ptr<const CompiledPlan>;

// The plan with its indexes, each built when a view first needs it and then
// kept for every later view of the plan; released with the plan object and
// the last view. Views that hold it need no SharedPlan beside it.
struct PlanRecord {
  explicit PlanRecord(CompiledPlan p) : plan(std::move(p)), indexes(plan) {}

  CompiledPlan plan;
  PlanIndexes indexes;  // points into `plan`, so declared after it
  // Each variable space's names as a tuple of str, made on first need. Only
  // touched under the interpreter lock, which nothing here releases; the
  // record is freed by a Python object's deallocation, under it too.
  mutable std::array<PyRef, kVariableSpaceCount> space_names;
};
using SharedRecord = std::shared_ptr<const PlanRecord>;

extern const ClassSpec compiled_plan_class;

// A new PyCompiledPlan owning `plan`; null with the exception set.
PyObject* new_compiled_plan(CompiledPlan plan);

// The plan of `compiled_plan`, which must be a PyCompiledPlan (the `self` of
// its methods and getters).
const SharedPlan& shared_plan_of(PyObject* compiled_plan);

// The record of `compiled_plan`, which must be a PyCompiledPlan.
const SharedRecord& plan_record_of(PyObject* compiled_plan);

// The plan of `record`, sharing its ownership.
SharedPlan shared_plan_in(const SharedRecord& record);

// The port's path, or its debug text ("PortId(3v1)") when the map has none.
std::string port_to_path_str(PortId port, const PortPathIndex& paths);

}  // namespace kestavo::py
