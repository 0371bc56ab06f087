#pragma once
// Small conversions shared by the schedule, routing, context, program, slice
// and Jacobian plan views. Each returns a new reference, or null with the
// Python exception set.

#include <cstdint>
#include <string_view>

#include "model/types.hpp"
#include "plan/plan_query_error.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// (a, b) of two strs.
PyObject* new_str_pair(std::string_view a, std::string_view b);

// (name, start, size, shape) of one slice.
PyObject* new_slice_entry(std::string_view name, std::uint64_t start, const Dimension& dim);

// ValueError with the refusal's message; always null.
PyObject* raise_plan_query_error(const PlanQueryError& error);

}  // namespace kestavo::py
