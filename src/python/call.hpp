#pragma once
// The one call wrapper of the module. Every function, method, getter and slot
// that the module binds runs inside it: it binds the arguments (for
// METH_FASTCALL | METH_KEYWORDS), turns a core error into its exception and
// std::bad_alloc into MemoryError, so no C++ exception reaches the
// interpreter.
//
// A body returns one of
//   PyObject*      a new reference, or null with the Python exception set;
//   PyRef          the same, owned;
//   Result<T>      of either: the error is raised through into_python_exception.
//
// Declaring a module function (or a method: "PyClass.method" as the name):
//
//   constexpr Signature<1> kGetOpSpec{"get_op_spec", {"name"}, 1, 1};
//   Result<PyRef> get_op_spec(PyObject* module, const Bound<1>& args) { ... }
//   PyMethodDef get_op_spec_def =
//       fastcall_def<kGetOpSpec, get_op_spec>("get_op_spec(name)\n--\n\nWhat it does.");
//
// Getters and slots: `getter<body>` for PyGetSetDef, `unary<body>` for
// tp_repr and other one-object slots, `binary<body>` for mp_subscript and
// tp_getattro; `noargs_def<body>` for a callable that
// takes no arguments at all.

#include <array>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "error/kestavo_error.hpp"
#include "python/args.hpp"
#include "python/errors.hpp"
#include "python/py.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

// The bound arguments, one borrowed slot per parameter (null when not given).
template <std::size_t N>
using Bound = std::array<PyObject*, N>;

namespace detail {

inline PyObject* reply(PyObject* obj) { return obj; }
inline PyObject* reply(PyRef&& obj) { return obj.release(); }
template <class T>
PyObject* reply(Result<T>&& result) {
  if (!result.ok()) return raise_error(std::move(result).error());
  return reply(std::move(result).value());
}

// Runs `body` and hands its reply to the interpreter.
template <class Body>
PyObject* guard(Body&& body) noexcept {
  try {
    return reply(body());
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

template <class F>
PyCFunction as_cfunction(F* fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

}  // namespace detail

// METH_FASTCALL | METH_KEYWORDS: binds the arguments by `Sig`, then calls
// `Body(self, bound)`.
template <const auto& Sig, auto Body>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return detail::guard([&]() -> PyObject* {
    constexpr std::size_t n = std::remove_cvref_t<decltype(Sig)>::count;
    Bound<n> bound{};
    if (!bind_arguments(Sig.view(), args, nargs, kwnames, bound.data())) return nullptr;
    return detail::reply(Body(self, std::as_const(bound)));
  });
}

// METH_NOARGS: `Body(self)`; the interpreter refuses any argument.
template <auto Body>
PyObject* noargs(PyObject* self, PyObject*) noexcept {
  return detail::guard([&] { return Body(self); });
}

// A getter of a PyGetSetDef: `Body(self)`.
template <auto Body>
PyObject* getter(PyObject* self, void*) noexcept {
  return detail::guard([&] { return Body(self); });
}

// A slot of one object (tp_repr, tp_str, tp_iter, ...): `Body(self)`.
template <auto Body>
PyObject* unary(PyObject* self) noexcept {
  return detail::guard([&] { return Body(self); });
}

// A slot of an object and one argument (mp_subscript, tp_getattro):
// `Body(self, arg)`.
template <auto Body>
PyObject* binary(PyObject* self, PyObject* arg) noexcept {
  return detail::guard([&] { return Body(self, arg); });
}

// Method table entries. `doc` begins with the text signature, then "--" and
// an empty line.
template <const auto& Sig, auto Body>
PyMethodDef fastcall_def(const char* doc) {
  return {Sig.bare_name(), detail::as_cfunction(&fastcall<Sig, Body>), METH_FASTCALL | METH_KEYWORDS, doc};
}

template <auto Body>
PyMethodDef noargs_def(const char* name, const char* doc) {
  return {name, &noargs<Body>, METH_NOARGS, doc};
}

}  // namespace kestavo::py
