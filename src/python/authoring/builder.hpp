#pragma once
// The class PyIrBuilder, the function _get_current_builder and the builder
// services the declaration functions use.

#include <string_view>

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

// Marks the builder failed unless the work it guards succeeded, on every way
// out (a C++ exception included, which the call wrapper then raises).
class FailUnlessDone {
 public:
  explicit FailUnlessDone(IrBuilder& builder) : builder_(builder) {}
  FailUnlessDone(const FailUnlessDone&) = delete;
  FailUnlessDone& operator=(const FailUnlessDone&) = delete;
  ~FailUnlessDone() {
    if (!done_) builder_.mark_failed();
  }
  void done() { done_ = true; }

 private:
  IrBuilder& builder_;
  bool done_ = false;
};

// Runs a declaration's body on the calling thread's current builder, taken
// for writing: `work(IrBuilder&)` returns what a call body returns (see
// call.hpp). A failing body marks the builder failed; what it wrote before
// failing stays. While it runs, the builder is held by one more reference,
// and begin_system / end_system of any builder on this thread are refused.
// Runs inside the call wrapper.
template <class Work>
Result<PyObject*> with_current_builder(std::string_view ctx, Work&& work) {
  PyObject* current = current_builder();
  if (!current) {
    if (PyErr_Occurred()) return nullptr;
    return fail(no_active_builder(ctx));
  }
  PyRef hold = PyRef::borrow(current);
  BuilderCell& cell = record_of<BuilderCell>(current);
  ExclusiveBorrow borrow(cell.flag);
  if (!borrow) return nullptr;
  CurrentBuilderUse in_use;
  FailUnlessDone failing(cell.value);
  Result<PyObject*> out = work(cell.value);
  if (out.ok() && out.value()) failing.done();
  return out;
}

}  // namespace kestavo::py
