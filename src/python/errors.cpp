/*
 * Turns KestavoError values and C++ exceptions into pending Python exceptions. raise_error and
 * raise_error_as pass the error through into_python_exception for its class and text, then
 * raise_text sets that text as a str on the chosen class. Every raiser returns null so a binding
 * can return it directly. type_name_of gives a type's qualified name for messages and never
 * raises.
 */
#include "python/errors.hpp"

#include <cstring>
#include <new>
#include <string>

#include "error/report.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

namespace {
PyObject* class_object(PythonExceptionClass cls) {
  switch (cls) {
    case PythonExceptionClass::TypeError: return PyExc_TypeError;
    case PythonExceptionClass::KeyError: return PyExc_KeyError;
    case PythonExceptionClass::ValueError: return PyExc_ValueError;
  }
  // Reached only by a value outside the three enumerators, and that value is raised as ValueError.
  return PyExc_ValueError;
}

PyObject* raise_text(PyObject* cls, std::string_view text) {
  PyRef message = PyRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  // When the text cannot become a str, the exception from that conversion stays set instead.
  if (!message) return nullptr;
  // Calling the class with the text as its one argument, so that KeyError keeps
  // the text as its args[0] exactly.
  PyErr_SetObject(cls, message.get());
  return nullptr;
}
}  // namespace

PyObject* raise_error(KestavoError&& error) {
  PendingException pending = into_python_exception(std::move(error));
  return raise_text(class_object(pending.cls), pending.text);
}

PyObject* raise_type_error(std::string_view text) { return raise_text(PyExc_TypeError, text); }

PyObject* raise_error_as(PyObject* cls, KestavoError&& error) {
  PendingException pending = into_python_exception(std::move(error));
  return raise_text(cls, pending.text);
}

std::string type_name_of(PyObject* obj) {
  PyRef name = PyRef::steal(PyType_GetQualName(Py_TYPE(obj)));
  if (!name) {
    // A failed name lookup is cleared rather than raised, and the message uses "object" instead.
    PyErr_Clear();
    return "object";
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (!utf8) {
    PyErr_Clear();
    return "object";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

PyObject* raise_cast_error(std::string_view arg, PyObject* obj, std::string_view target) {
  std::string text = "argument '";
  text.append(arg).append("': '").append(type_name_of(obj)).append("' object cannot be cast as '");
  text.append(target).append("'");
  return raise_type_error(text);
}

PyObject* raise_native_exception(const std::exception& e) noexcept {
  // std::bad_alloc and its subclasses become MemoryError without their text.
  if (dynamic_cast<const std::bad_alloc*>(&e)) return PyErr_NoMemory();
  const char* what = e.what();
  // Decoded with replacement: the text of a library's exception need not be UTF-8.
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "replace"));
  // If decoding fails, its own exception stays set and no SystemError is raised.
  if (text) PyErr_SetObject(PyExc_SystemError, text.get());
  return nullptr;
}

PyObject* refuse_arguments(PyTypeObject* type) {
  PyRef name = PyRef::steal(PyType_GetQualName(type));
  if (!name) return nullptr;
  // %U formats the name object, for example "Foo() takes no arguments".
  PyErr_Format(PyExc_TypeError, "%U() takes no arguments", name.get());
  return nullptr;
}

}  // namespace kestavo::py
