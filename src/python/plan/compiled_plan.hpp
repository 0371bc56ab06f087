#pragma once
// The class PyCompiledPlan: one immutable CompiledPlan, shared with the views
// made from it, and the port-path map the path-keyed views use.

#include <memory>
#include <string>

#include "model/ids.hpp"
#include "plan/compiled_plan.hpp"
#include "plan/port_paths.hpp"
#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

// The plan is never changed after it is made, so the plan object and every
// view taken from it hold the same record instead of copies; a view then
// outlives the plan object.
using SharedPlan = std::shared_ptr<const CompiledPlan>;

// Port -> path, read-only, made once per view-creating call and held by
// every view made from that call.
using SharedPortPaths = std::shared_ptr<const PortPathIndex>;

extern const ClassSpec compiled_plan_class;

// A new PyCompiledPlan owning `plan`; null with the exception set.
PyObject* new_compiled_plan(CompiledPlan plan);

// The plan of `compiled_plan`, which must be a PyCompiledPlan (the `self` of
// its methods and getters).
const SharedPlan& shared_plan_of(PyObject* compiled_plan);

// The port-path map of the plan's signal_to_port.
SharedPortPaths port_to_path(const CompiledPlan& plan);

// The port's path, or its debug text ("PortId(3v1)") when the map has none.
std::string port_to_path_str(PortId port, const PortPathIndex& paths);

}  // namespace kestavo::py
