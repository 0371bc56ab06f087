/*
 * Exposes compilation to Python. PyCompiler's static compile_from_builder checks that its argument
 * is a PyIrBuilder and holds a shared borrow of its cell while the compiler reads the IR. The
 * result is wrapped in a new PyCompiledPlan. A wrong argument type, a borrow that cannot be taken,
 * a builder whose construction failed, or a compile error each return null with an exception set.
 */
#include "python/plan/compiler.hpp"

#include <utility>

#include "compiler/compile.hpp"
#include "python/authoring/builder.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/plan/compiled_plan.hpp"

namespace kestavo::py {

namespace {

// The compiler holds nothing.
PyObject* compiler_new(PyTypeObject* type) { return PyType_GenericAlloc(type, 0); }

PyObject* compiler_repr(PyObject*) { return new_str("PyCompiler"); }

constexpr Signature<1> kCompileFromBuilder = one_required("PyCompiler.compile_from_builder", "builder");

Result<PyObject*> compile_from_builder(PyObject*, const Bound<1>& args) {
  PyObject* builder = args[0];
  if (!PyObject_TypeCheck(builder, heap_type(TypeId::IrBuilder))) {
    return raise_cast_error("builder", builder, "PyIrBuilder");
  }
  BuilderCell& cell = record_of<BuilderCell>(builder);
  // While the borrow is held, the builder's description cannot change under the compile; a borrow
  // that cannot be taken returns null at once.
  SharedBorrow borrow(cell.flag);
  if (!borrow) return nullptr;
  // Checked after the borrow is taken, so the failed state read here is the one the compile would
  // see.
  if (cell.value.failed()) {
    return fail(KestavoError::BuilderError("system construction failed; its IR cannot be compiled."));
  }
  // The borrow keeps the description unchanged while the compile reads it.
  CompiledPlan plan = KS_TRY(compile_system_ir_inner(cell.value.ir()));
  return new_compiled_plan(std::move(plan));
}

PyMethodDef compile_from_builder_def() {
  PyMethodDef def = fastcall_def<kCompileFromBuilder, compile_from_builder>(
      "compile_from_builder(builder)\n--\n\nCompiles directly from the builder's current IR, skipping the JSON "
      "round trip; returns a PyCompiledPlan.");
  // METH_STATIC lets Python call it on the class itself, so the unused first argument receives no
  // instance.
  def.ml_flags |= METH_STATIC;
  return def;
}

PyMethodDef compiler_methods[] = {
    compile_from_builder_def(),
    {},
};

}  // namespace

const ClassSpec compiler_class{
    .id = TypeId::Compiler, .name = "PyCompiler",
    .doc = "PyCompiler()\n--\n\nThe Python-side compiler entry.",
    .define = [](TypeBuilder& t) {
      t.constructor(noargs_new<compiler_new>)
          .methods(compiler_methods)
          .repr(unary<compiler_repr>);
    }};

}  // namespace kestavo::py
