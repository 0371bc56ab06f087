// Operation registry queries: get_op_spec, registered_ops_json and the
// PyOpSpec record they return.

#include <new>
#include <string>

#include "error/kestavo_error.hpp"
#include "ir/op_registry.hpp"
#include "python/args.hpp"
#include "python/errors.hpp"
#include "python/op_spec.hpp"
#include "python/py_ref.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

namespace {

// The instance layout that PyOpSpec is built with: the Python header, then one OpSpec, which
// new_op_spec constructs in place and op_spec_dealloc destroys by hand.
struct PyOpSpecObject {
  PyObject_HEAD
  OpSpec spec;  // static texts only, so a plain copy
};

// Owned by this file for the life of the process once registered.
PyObject* op_spec_type = nullptr;

PyOpSpecObject* as_op_spec(PyObject* self) { return reinterpret_cast<PyOpSpecObject*>(self); }

// The length is passed, so the view needs no terminator; null with the exception set when the
// bytes are not valid UTF-8.
PyObject* text(std::string_view s) { return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())); }

// Needs register_op_spec_class to have succeeded first, since op_spec_type is null until then; the
// spec is copied into the fresh allocation.
PyObject* new_op_spec(const OpSpec& spec) {
  PyObject* obj = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(op_spec_type), 0);
  if (!obj) return nullptr;
  new (&as_op_spec(obj)->spec) OpSpec(spec);
  return obj;
}

// The type is read before the memory is freed, because self is gone after free_fn. Its reference
// is dropped last, since each heap-type instance holds one.
void op_spec_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as_op_spec(self)->spec.~OpSpec();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);
}

PyObject* get_name(PyObject* self, void*) { return text(as_op_spec(self)->spec.name); }

PyObject* get_lowering(PyObject* self, void*) { return text(to_string(as_op_spec(self)->spec.lowering)); }

PyObject* get_backend_name(PyObject* self, void*) {
  const auto& backend = as_op_spec(self)->spec.backend_name;
  if (!backend) Py_RETURN_NONE;
  return text(*backend);
}

// Some("power") / None, as an optional text's debug form.
void append_debug_text(std::string& out, std::string_view s) {
  // Only quote and backslash are escaped: the text a"b comes out as "a\"b", quotes included.
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// Name and lowering go between single quotes unescaped, and only the backend name goes through
// append_debug_text. A spec named power, lowered as builtin, with no backend name gives
// PyOpSpec(name='power', lowering='builtin', backend_name=None).
PyObject* op_spec_repr(PyObject* self) {
  try {
    const OpSpec& spec = as_op_spec(self)->spec;
    std::string out = "PyOpSpec(name='";
    out.append(spec.name).append("', lowering='").append(to_string(spec.lowering)).append("', backend_name=");
    if (spec.backend_name) {
      out += "Some(";
      append_debug_text(out, *spec.backend_name);
      out += ')';
    } else {
      out += "None";
    }
    out += ')';
    return text(out);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyGetSetDef op_spec_getset[] = {
    {"name", get_name, nullptr, "The operation name, as registered.", nullptr},
    {"lowering", get_lowering, nullptr, "How the operation is lowered: 'builtin', 'backend' or 'alias'.", nullptr},
    {"backend_name", get_backend_name, nullptr,
     "The operation an alias stands for, or the backend's own name; None otherwise.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Binds exactly one argument, name, given by position or keyword, and it must be a str. An
// unregistered name goes through raise_error as InvalidOperation; a found entry is copied into a
// new PyOpSpec.
PyObject* get_op_spec(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Signature sig{"get_op_spec", {"name"}, 1, 1, 0};
  PyObject* bound[1];
  if (!bind_arguments(sig, args, nargs, kwnames, bound)) return nullptr;
  std::string_view name;
  if (!extract_str("name", bound[0], name)) return nullptr;
  try {
    const OpSpec* spec = find_op(name);
    if (!spec) return raise_error(KestavoError::InvalidOperation(std::string(name)));
    return new_op_spec(*spec);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

PyObject* registered_ops_json(PyObject*, PyObject*) {
  try {
    // The registry iterates in ascending byte order, and operation names need
    // no escaping.
    std::string out = "[";
    for (const auto& [name, spec] : *OP_REGISTRY) {
      // The comma goes before every name but the first, because only the opening bracket has been
      // written while the size is 1. Names a and b give ["a","b"]; an empty registry gives [].
      if (out.size() > 1) out += ',';
      out += '"';
      out += name;
      out += '"';
    }
    out += ']';
    return text(out);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

// Each entry is passed by address to add_function rather than handed to Python as a table.
// get_op_spec is cast through a plain function pointer to PyCFunction, and its flags tell Python
// its real fastcall signature.
PyMethodDef function_defs[] = {
    {"get_op_spec", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(get_op_spec)),
     METH_FASTCALL | METH_KEYWORDS,
     "get_op_spec(name)\n--\n\nThe registry entry of the operation `name` as a PyOpSpec; ValueError when no such "
     "operation is registered."},
    {"registered_ops_json", registered_ops_json, METH_NOARGS,
     "registered_ops_json()\n--\n\nA JSON array of every registered operation name, in ascending order."},
};

bool add_function(PyObject* module, PyMethodDef* def) {
  // The module's name becomes the function's __module__. PyCFunction_NewEx takes its own
  // reference, so the PyRef drops this one.
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  return add_to_module(module, def->ml_name, PyCFunction_NewEx(def, module, module_name.get()));
}

}  // namespace

bool register_op_spec_class(PyObject* module) {
  PyObject* type = TypeBuilder("PyOpSpec", sizeof(PyOpSpecObject),
                               "The registry entry of one operation: its name, how it is lowered and its "
                               "backend or alias name.")
                       .getset(op_spec_getset)
                       .repr(op_spec_repr)
                       .dealloc(op_spec_dealloc)
                       .build();
  if (!type) return false;
  // Two references exist here: one is handed to add_to_module and the other is kept in
  // op_spec_type. On failure only the kept one is dropped here.
  Py_INCREF(type);
  if (!add_to_module(module, "PyOpSpec", type)) {
    Py_DECREF(type);
    return false;
  }
  // A repeated registration replaces the stored type, and the old type is released only after the
  // new one is in place.
  PyObject* previous = op_spec_type;
  op_spec_type = type;
  Py_XDECREF(previous);
  return true;
}

bool register_op_registry_functions(PyObject* module) {
  return add_function(module, &function_defs[0]) && add_function(module, &function_defs[1]);
}

}  // namespace kestavo::py
