#pragma once
// Argument binding for METH_FASTCALL | METH_KEYWORDS callables, with the
// interpreter's usual error texts.

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "python/py.hpp"

namespace kestavo::py {

struct Signature {
  // As it appears in messages: "get_op_spec" or "PyCompiledPlan.from_artifact_bytes".
  std::string_view function;
  // Positional-or-keyword parameters first, then keyword-only ones.
  std::initializer_list<std::string_view> names;
  std::size_t positional = 0;           // how many of `names` may be given by position
  std::size_t required_positional = 0;  // the first ones of those that must be given
  std::size_t required_keyword = 0;     // the first keyword-only ones that must be given
};

// Binds the arguments to `out` (one borrowed slot per name, null when not
// given). On failure sets TypeError and returns false.
bool bind_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** out);

// Borrowed UTF-8 view of a str argument, or the cast error naming `arg`.
bool extract_str(std::string_view arg, PyObject* obj, std::string_view& out);

}  // namespace kestavo::py
