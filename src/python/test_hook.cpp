/*
 * Defines a module function that throws std::length_error, either directly or from inside
 * with_current_builder, so tests can check how the call wrapper translates C++ exceptions.
 * fastcall_def wraps throw_in with the kThrowForTest signature, and add_test_hook binds it as a
 * registration step.
 */
#include "python/test_hook.hpp"

#include <stdexcept>

#include "python/authoring/builder.hpp"
#include "python/call.hpp"

namespace kestavo::py {

namespace {

[[noreturn]] void throw_for_test() { throw std::length_error("thrown for a test"); }

constexpr Signature<1> kThrowForTest{.function = "_throw_for_test",
                                     .names = {"in_builder"},
                                     .positional = 1,
                                     .required_positional = 0};

Result<PyObject*> throw_in(PyObject*, const Bound<1>& args) {
  // An omitted in_builder arrives as null and counts as false; PyObject_IsTrue gives -1 with an
  // exception set, hence the null return.
  const int in_builder = args[0] ? PyObject_IsTrue(args[0]) : 0;
  if (in_builder < 0) return nullptr;
  if (!in_builder) throw_for_test();
  // The lambda never returns; its declared PyObject* return type fixes with_current_builder's
  // result type.
  return with_current_builder("ks.test", [](IrBuilder&) -> PyObject* { throw_for_test(); });
}

PyMethodDef throw_for_test_def = fastcall_def<kThrowForTest, throw_in>(
    "_throw_for_test(in_builder=False)\n--\n\nThrows a C++ exception other than std::bad_alloc, for "
    "the tests of the call wrapper.");

}  // namespace

bool add_test_hook(PyObject* module) {
  PyRef name = PyRef::steal(PyModule_GetNameObject(module));
  if (!name) return false;
  PyRef fn = PyRef::steal(PyCFunction_NewEx(&throw_for_test_def, module, name.get()));
  // Bound under its ml_name but never appended to __all__.
  return fn && PyModule_AddObjectRef(module, throw_for_test_def.ml_name, fn.get()) == 0;
}

}  // namespace kestavo::py
