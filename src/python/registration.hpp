#pragma once
// The module's surface: what is bound, in its fixed order.
//
// The table in registration.cpp lists one Binding per class, function or
// other step, in import order. A new class adds `bind(its_class)` with its
// ClassSpec (type_builder.hpp); a new function adds `bind(its_def)` with its
// PyMethodDef (call.hpp).

#include "python/py.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

struct Binding {
  enum class Kind { Class, Function, Step };
  Kind kind;
  const ClassSpec* cls = nullptr;
  PyMethodDef* function = nullptr;
  bool (*step)(PyObject* module) = nullptr;  // sets the exception when it fails
};

constexpr Binding bind(const ClassSpec& cls) { return {Binding::Kind::Class, &cls}; }
constexpr Binding bind(PyMethodDef& def) { return {Binding::Kind::Function, nullptr, &def}; }
constexpr Binding run(bool (*step)(PyObject*)) { return {.kind = Binding::Kind::Step, .step = step}; }

// The module body: creates __all__, then binds every entry of the table in
// order, each bound name also appended to __all__. Stops at the first failure
// with its exception set.
bool register_surface(PyObject* module);

}  // namespace kestavo::py
