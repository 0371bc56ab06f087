/*
 * Exposes a compiled plan's artifact encoding to Python. An instance method encodes the held plan
 * to bytes through write_artifact, and a static method decodes such bytes into a new compiled plan
 * through read_artifact. Both turn an artifact error into a ValueError carrying the error's text.
 * The two ...def functions build the method table entries that the class places in its own table.
 */
#include "python/plan/artifact_methods.hpp"

#include <string>
#include <string_view>

#include "artifact/artifact.hpp"
#include "python/call.hpp"
#include "python/errors.hpp"
#include "python/plan/compiled_plan.hpp"

namespace kestavo::py {

namespace {

PyObject* raise_value_error(const ArtifactError& e) {
  PyErr_SetString(PyExc_ValueError, e.text.c_str());
  return nullptr;
}

PyObject* to_artifact_bytes(PyObject* self) {
  // The held plan is immutable: it is encoded in place, not copied first.
  const SharedPlan& plan = shared_plan_of(self);
  ArtifactResult<std::string> bytes = write_artifact(*plan);
  if (!bytes.ok()) return raise_value_error(bytes.error());
  return PyBytes_FromStringAndSize(bytes->data(), static_cast<Py_ssize_t>(bytes->size()));
}

constexpr Signature<1> kFromArtifactBytes = one_required("PyCompiledPlan.from_artifact_bytes", "data");

// Only bytes itself is accepted. The view into its buffer lasts as long as data is held by the
// call's arguments.
PyObject* from_artifact_bytes(PyObject*, const Bound<1>& args) {
  PyObject* data = args[0];
  if (!PyBytes_Check(data)) return raise_cast_error("data", data, "bytes");
  char* content = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data, &content, &size) != 0) return nullptr;
  ArtifactResult<CompiledPlan> plan = read_artifact(std::string_view(content, static_cast<std::size_t>(size)));
  if (!plan.ok()) return raise_value_error(plan.error());
  return new_compiled_plan(std::move(plan).value());
}

}  // namespace

PyMethodDef to_artifact_bytes_def() {
  return noargs_def<to_artifact_bytes>("to_artifact_bytes",
                                       "to_artifact_bytes($self)\n--\n\n"
                                       "把完整编译产物序列化为带版本号的 zstd 载荷。");
}

PyMethodDef from_artifact_bytes_def() {
  PyMethodDef def = fastcall_def<kFromArtifactBytes, from_artifact_bytes>(
      "from_artifact_bytes(data)\n--\n\n"
      "从 `to_artifact_bytes` 产生的字节恢复编译产物，版本不符时报错。");
  // With METH_STATIC the method is called on the class and gets no self.
  def.ml_flags |= METH_STATIC;
  return def;
}

}  // namespace kestavo::py
