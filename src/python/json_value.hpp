#pragma once
// The one rule by which a JSON value becomes a Python object.

#include "codec/json_value.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// How the numbers that read differently come out.
enum class JsonNumberForm {
  // Unsigned integers above 2^63-1 as the nearest float, every double as a
  // float.
  Nearest,
  // As json.loads reads the JSON writer's text: every integer as int, a
  // non-finite double (written as null) as None.
  AsWritten,
};

// null None, booleans, integers as int, doubles as float (with the
// exceptions of `numbers`), strings, arrays as lists, objects as dicts in
// key order. Walks without native recursion. A new reference, or null with
// the exception set.
PyObject* json_value_to_py(const JsonValue& value, JsonNumberForm numbers = JsonNumberForm::Nearest);

}  // namespace kestavo::py
