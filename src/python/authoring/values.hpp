#pragma once
// Python values to expression nodes and JSON values.

#include <optional>

#include "codec/json_value.hpp"
#include "ir/expr.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// A signal becomes its node, a resource handle its resource node, a list or
// tuple with a non-literal item a list node; anything else a literal. Empty
// with the Python exception set on failure.
std::optional<ExprNode> py_to_expr_node(PyObject* obj);

// Empty with the Python exception set on failure.
std::optional<JsonValue> py_to_json_value(PyObject* obj);

bool is_signal(PyObject* obj);

// Lists, tuples and whatever collections.abc.Sequence admits (str included).
// False with an exception set when the check itself fails.
bool is_sequence(PyObject* obj);
bool is_resource(PyObject* obj);

}  // namespace kestavo::py
