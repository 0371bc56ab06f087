#pragma once
// The one call wrapper of the module. Every function, method, getter, slot
// and constructor that the module binds runs inside it: it binds the
// arguments (for METH_FASTCALL | METH_KEYWORDS), turns a core error into its
// exception, std::bad_alloc into MemoryError and any other C++ exception into
// SystemError with its text, so no C++ exception reaches the interpreter.
//
// A body returns one of
//   PyObject*      a new reference, or null with the Python exception set;
//   PyRef          the same, owned;
//   Result<T>      of either: the error is raised through into_python_exception.
//
// Declaring a module function (or a method: "PyClass.method" as the name):
//
//   constexpr Signature<1> kGetOpSpec = one_required("get_op_spec", "name");
//   Result<PyRef> get_op_spec(PyObject* module, const Bound<1>& args) { ... }
//   PyMethodDef get_op_spec_def =
//       fastcall_def<kGetOpSpec, get_op_spec>("get_op_spec(name)\n--\n\nWhat it does.");
//
// Getters: `getter<body>`, or `member<&Record::field>` for one field of the
// object's record (see to_python in convert.hpp; `member<&Record::field, fn>`
// converts with fn). Slots: `unary<body>` for tp_repr and other one-object
// slots, `binary<body>` for mp_subscript, tp_getattro and binary operators,
// `ternary<body>` for nb_power and tp_call, `compare<body>` for
// tp_richcompare, `int_slot<body>` for the slots that answer a number
// (mp_length, nb_bool, tp_hash), `noargs_new<body>` for a constructor without
// arguments. Methods: `noargs_def<body>` for a callable that takes no
// arguments at all, `varargs_def<body>` for one that reads *args and **kwargs
// itself.

#include <array>
#include <cstddef>
#include <exception>
#include <type_traits>
#include <utility>

#include "error/kestavo_error.hpp"
#include "python/args.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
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

template <class F>
PyCFunction as_cfunction(F* fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};

}  // namespace detail

// Runs `body` and hands its reply to the interpreter. The one place a C++
// exception is caught; whatever the body made before it is released by its
// owners on the way out.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return detail::reply(body());
  } catch (const std::exception& e) {
    return raise_native_exception(e);
  }
}

// METH_FASTCALL | METH_KEYWORDS: binds the arguments by `Sig`, then calls
// `Body(self, bound)`.
template <const auto& Sig, auto Body>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    constexpr std::size_t n = std::remove_cvref_t<decltype(Sig)>::count;
    Bound<n> bound{};
    if (!bind_arguments(Sig.view(), args, nargs, kwnames, bound.data())) return nullptr;
    return detail::reply(Body(self, std::as_const(bound)));
  });
}

// METH_FASTCALL | METH_KEYWORDS, unbound: `Body(self, args, nargs, kwnames)`
// reads *args and **kwargs itself.
template <auto Body>
PyObject* varargs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded([&] { return Body(self, args, nargs, kwnames); });
}

// METH_NOARGS: `Body(self)`; the interpreter refuses any argument.
template <auto Body>
PyObject* noargs(PyObject* self, PyObject*) noexcept {
  return guarded([&] { return Body(self); });
}

// A getter of a PyGetSetDef: `Body(self, Args...)`; the arguments pick
// which part of the object one shared body shows.
template <auto Body, auto... Args>
PyObject* getter(PyObject* self, void*) noexcept {
  return guarded([&] { return Body(self, Args...); });
}

// A read-only attribute of a getset table: `get` under `name`.
constexpr PyGetSetDef readonly(const char* name, ::getter get, const char* doc) {
  return {.name = name, .get = get, .set = nullptr, .doc = doc, .closure = nullptr};
}

// A getter of one field of the object's record: `to_python(field)`, or
// `Convert(field)` when one is given.
template <auto Member, auto... Convert>
PyObject* member(PyObject* self, void*) noexcept {
  static_assert(sizeof...(Convert) <= 1);
  using Record = typename detail::MemberOf<decltype(Member)>::Record;
  return guarded([&] {
    const auto& field = record_of<Record>(self).*Member;
    if constexpr (sizeof...(Convert) == 0) {
      return to_python(field);
    } else {
      return (Convert(field), ...);
    }
  });
}

// A getter of a field of a member record: `record.*Outer.*Inner`.
template <auto Outer, auto Inner, auto... Convert>
PyObject* nested_member(PyObject* self, void*) noexcept {
  static_assert(sizeof...(Convert) <= 1);
  using Record = typename detail::MemberOf<decltype(Outer)>::Record;
  return guarded([&] {
    const auto& field = record_of<Record>(self).*Outer.*Inner;
    if constexpr (sizeof...(Convert) == 0) {
      return to_python(field);
    } else {
      return (Convert(field), ...);
    }
  });
}

// A slot of one object (tp_repr, tp_str, tp_iter, ...): `Body(self)`.
template <auto Body>
PyObject* unary(PyObject* self) noexcept {
  return guarded([&] { return Body(self); });
}

// A slot of an object and one argument (mp_subscript, tp_getattro, binary
// operators): `Body(a, b)`.
template <auto Body>
PyObject* binary(PyObject* a, PyObject* b) noexcept {
  return guarded([&] { return Body(a, b); });
}

// A slot of three objects: nb_power `Body(base, exponent, modulus)`, tp_call
// `Body(self, args, kwargs)` (kwargs may be null).
template <auto Body>
PyObject* ternary(PyObject* a, PyObject* b, PyObject* c) noexcept {
  return guarded([&] { return Body(a, b, c); });
}

// tp_richcompare: `Body(self, other, op)`.
template <auto Body>
PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
  return guarded([&] { return Body(self, other, op); });
}

// A slot of one object that answers a number, -1 with the exception set on
// failure (mp_length, nb_bool, tp_hash): `Body(self)`.
template <auto Body>
auto int_slot(PyObject* self) noexcept -> decltype(Body(self)) {
  try {
    return Body(self);
  } catch (const std::exception& e) {
    raise_native_exception(e);
    return -1;
  }
}

// tp_new of a class whose constructor takes no arguments: any argument is
// refused with "{class}() takes no arguments", then `Body(type)`.
template <auto Body>
PyObject* noargs_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    if ((args && PyTuple_Size(args) != 0) || (kwargs && PyDict_Size(kwargs) != 0)) return refuse_arguments(type);
    return Body(type);
  });
}

// Method table entries. `doc` begins with the text signature, then "--" and
// an empty line.
template <const auto& Sig, auto Body>
PyMethodDef fastcall_def(const char* doc) {
  return {.ml_name = Sig.bare_name(),
          .ml_meth = detail::as_cfunction(&fastcall<Sig, Body>),
          .ml_flags = METH_FASTCALL | METH_KEYWORDS,
          .ml_doc = doc};
}

template <auto Body>
PyMethodDef varargs_def(const char* name, const char* doc) {
  return {.ml_name = name,
          .ml_meth = detail::as_cfunction(&varargs<Body>),
          .ml_flags = METH_FASTCALL | METH_KEYWORDS,
          .ml_doc = doc};
}

template <auto Body>
PyMethodDef noargs_def(const char* name, const char* doc) {
  return {.ml_name = name, .ml_meth = &noargs<Body>, .ml_flags = METH_NOARGS, .ml_doc = doc};
}

}  // namespace kestavo::py
