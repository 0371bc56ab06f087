#pragma once
// The class PyIrBuilder, the function _get_current_builder and the builder
// services the declaration functions use.

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "authoring/ir_builder.hpp"
#include "error/kestavo_error.hpp"
#include "python/authoring/current_builder.hpp"
#include "python/borrow.hpp"
#include "python/call.hpp"
#include "python/native.hpp"
#include "python/py.hpp"
#include "python/py_ref.hpp"
#include "python/type_builder.hpp"

namespace kestavo::py {

// What a PyIrBuilder object owns: the builder and its borrow flag.
using BuilderCell = BorrowCell<IrBuilder>;

extern const ClassSpec ir_builder_class;
extern PyMethodDef get_current_builder_def;

// The error of a declaration made with no current builder:
// "{ctx}: no active Kestavo builder. Declarations must run inside @ks.system or @ks.block."
KestavoError no_active_builder(std::string_view ctx);

// Runs a declaration's body on the calling thread's current builder, taken
// for writing: `work(IrBuilder&)` returns what a call body returns (see
// call.hpp). A failing body marks the builder failed; what it wrote before
// failing stays. While it runs, the builder is held by one more reference,
// and begin_system / end_system of any builder on this thread are refused.
template <class Work>
PyObject* with_current_builder(std::string_view ctx, Work&& work) {
  PyObject* current = current_builder();
  if (!current) {
    if (PyErr_Occurred()) return nullptr;
    return raise_error(no_active_builder(ctx));
  }
  PyRef hold = PyRef::borrow(current);
  BuilderCell& cell = record_of<BuilderCell>(current);
  ExclusiveBorrow borrow(cell.flag);
  if (!borrow) return nullptr;
  CurrentBuilderUse in_use;
  PyObject* out = nullptr;
  try {
    out = detail::reply(work(cell.value));
  } catch (const std::bad_alloc&) {
    cell.value.mark_failed();
    return PyErr_NoMemory();
  }
  if (!out) cell.value.mark_failed();
  return out;
}

}  // namespace kestavo::py
