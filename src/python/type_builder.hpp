#pragma once
// The type factory: builds the module's heap types. Base object, final, no
// __dict__, no weak references, and no constructor unless one is given.
//
// A class is declared once, beside its methods, as a ClassSpec:
//
//   const ClassSpec op_spec_class{
//       .id = TypeId::OpSpec,
//       .name = "PyOpSpec",
//       .doc = "The registry entry of one operation.",
//       .define = [](TypeBuilder& t) { t.holds<OpSpec>().getset(op_spec_getset).repr(unary<op_spec_repr>); }};
//
// and bound by one line in the registration table (registration.cpp).

#include <vector>

#include "python/native.hpp"
#include "python/py.hpp"
#include "python/types.hpp"

namespace kestavo::py {

class TypeBuilder {
 public:
  // `name` is the bare class name; the type is created as "builtins.<name>",
  // so __module__ reads "builtins".
  TypeBuilder(const char* name, const char* doc);

  TypeBuilder& slot(int id, void* fn);
  // A slot function (one of the wrappers of call.hpp): `.slot<unary<f>>(Py_tp_iter)`.
  template <auto Fn>
  TypeBuilder& slot(int id) {
    return slot(id, reinterpret_cast<void*>(Fn));
  }
  TypeBuilder& methods(PyMethodDef* defs) { return slot(Py_tp_methods, defs); }
  TypeBuilder& getset(PyGetSetDef* defs) { return slot(Py_tp_getset, defs); }
  TypeBuilder& repr(reprfunc fn) { return slot(Py_tp_repr, reinterpret_cast<void*>(fn)); }
  // Without a constructor, calling the class raises
  // "cannot create 'builtins.X' instances".
  TypeBuilder& constructor(newfunc fn);
  // Instances own a `Record` (see native.hpp): their size and deallocation.
  // Without it they hold nothing.
  template <class Record>
  TypeBuilder& holds() {
    basicsize_ = static_cast<int>(sizeof(NativeObject<Record>));
    dealloc_ = native_dealloc<Record>;
    return *this;
  }

  // New reference to the type object, or null with an exception set.
  PyObject* build();

 private:
  const char* name_;
  int basicsize_;
  destructor dealloc_ = free_object;
  bool has_new_ = false;
  std::vector<PyType_Slot> slots_;
};

struct ClassSpec {
  TypeId id;
  const char* name;  // the bare class name, "PyOpSpec"
  const char* doc;   // for a class with a constructor, begins with its text signature and "--"
  void (*define)(TypeBuilder&);
};

// Builds the class and stores it in the type table. New reference to the
// type, or null with the exception set (MemoryError included).
PyObject* build_class(const ClassSpec& spec);

}  // namespace kestavo::py
