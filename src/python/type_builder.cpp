#include "python/type_builder.hpp"

#include <string>

#include "python/call.hpp"
#include "python/py_ref.hpp"

namespace kestavo::py {

TypeBuilder::TypeBuilder(const char* name, const char* doc)
    : name_(name), basicsize_(static_cast<int>(sizeof(PyObject))) {
  slots_.push_back({Py_tp_doc, const_cast<char*>(doc)});
}

TypeBuilder& TypeBuilder::slot(int id, void* fn) {
  slots_.push_back({id, fn});
  return *this;
}

TypeBuilder& TypeBuilder::constructor(newfunc fn) {
  has_new_ = true;
  return slot(Py_tp_new, reinterpret_cast<void*>(fn));
}

namespace {
// The interpreter's own refusal would print the bare spec name; ours names
// the type the way the rest of the module does.
PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
  PyRef name = PyRef::steal(PyType_GetQualName(type));
  if (!name) return nullptr;
  PyErr_Format(PyExc_TypeError, "cannot create 'builtins.%U' instances", name.get());
  return nullptr;
}
}  // namespace

PyObject* TypeBuilder::build() {
  std::vector<PyType_Slot> slots = slots_;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)});
  if (!has_new_) slots.push_back({Py_tp_new, reinterpret_cast<void*>(refuse_new)});
  slots.push_back({0, nullptr});
  // The module part of the type name sets __module__; without one, creating
  // the type warns (an error under -W error) and __module__ is missing. The
  // interpreter keeps its own copy of the name.
  const std::string qualified = std::string("builtins.") + name_;
  PyType_Spec spec{.name = qualified.c_str(),
                   .basicsize = basicsize_,
                   .itemsize = 0,
                   .flags = Py_TPFLAGS_DEFAULT,
                   .slots = slots.data()};
  return PyType_FromSpec(&spec);
}

PyObject* build_class(const ClassSpec& spec) {
  return guarded([&] {
    TypeBuilder builder(spec.name, spec.doc);
    spec.define(builder);
    PyObject* type = builder.build();
    if (type) set_heap_type(spec.id, type);
    return type;
  });
}

}  // namespace kestavo::py
