#pragma once
// The one rule by which a JSON value becomes a Python object.

#include "codec/json_value.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// null None, booleans, integers as int (unsigned ones above 2^63-1 as the
// nearest float), doubles as float, strings, arrays as lists, objects as
// dicts in key order. Walks without native recursion. A new reference, or
// null with the exception set.
PyObject* json_value_to_py(const JsonValue& value);

}  // namespace kestavo::py
