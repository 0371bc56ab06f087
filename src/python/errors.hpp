#pragma once
// The one way a KestavoError becomes a raised Python exception, and the
// exceptions of the binding layer itself.

#include <exception>
#include <string>
#include <string_view>

#include "error/kestavo_error.hpp"
#include "python/py.hpp"

namespace kestavo::py {

// Sets the pending Python exception from the error; always returns nullptr so
// callers can `return raise_error(...)`.
PyObject* raise_error(KestavoError&& error);

// The same text raised as `cls` (a subclass of the error's own class).
PyObject* raise_error_as(PyObject* cls, KestavoError&& error);

// TypeError with the given text.
PyObject* raise_type_error(std::string_view text);

// The qualified name of an object's type ("str", "NoneType").
std::string type_name_of(PyObject* obj);

// The argument-extraction error: "argument 'x': 'int' object cannot be cast as 'str'".
PyObject* raise_cast_error(std::string_view arg, PyObject* obj, std::string_view target);

// A C++ exception that reached the call wrapper: MemoryError for
// std::bad_alloc, SystemError with the exception's text for any other.
// Always returns nullptr.
PyObject* raise_native_exception(const std::exception& e) noexcept;

// TypeError "{class}() takes no arguments" of a constructor given some.
PyObject* refuse_arguments(PyTypeObject* type);

}  // namespace kestavo::py
