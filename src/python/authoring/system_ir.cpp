// PySystemIr: the read-only Python wrapper of one system description.

#include "python/authoring/system_ir.hpp"

#include <string>

#include "ir/system_ir_json.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/authoring/artifact_schema.hpp"

namespace kestavo::py {

namespace {

// The FrozenSystemIr held by a PySystemIr object.
const FrozenSystemIr& frozen_of(PyObject* self) { return record_of<FrozenSystemIr>(self); }

PyObject* get_name(PyObject* self) { return new_str(frozen_of(self).description.name); }

// Counts only the description's top-level blocks, not nested ones.
PyObject* get_block_count(PyObject* self) { return PyLong_FromSize_t(frozen_of(self).description.blocks.size()); }

PyObject* system_ir_repr(PyObject* self) {
  const SystemIr& ir = frozen_of(self).description;
  // For a description named plant with three blocks, this gives SystemIR(name='plant', blocks=3).
  return new_str("SystemIR(name='" + ir.name + "', blocks=" + std::to_string(ir.blocks.size()) + ")");
}

// One required argument, ir_json.
constexpr Signature<1> kFromJson = one_required("PySystemIr.from_json", "ir_json");

// A parse failure from system_ir_from_json_text is passed on as the Result's error through KS_TRY,
// and no object is made.
Result<PyObject*> from_json(PyObject*, const Bound<1>& args) {
  std::string_view text;
  if (!extract_str("ir_json", args[0], text)) return nullptr;
  SystemIr description = KS_TRY(system_ir_from_json_text(text));
  // The exact text is kept: to_json gives it back unchanged.
  return new_native(TypeId::SystemIr, FrozenSystemIr{std::move(description), std::string(text)});
}

// An object read with from_json returns its stored text. One made by new_system_ir has no text, so
// it is serialized again on every call.
Result<PyObject*> to_json(PyObject* self) {
  const FrozenSystemIr& frozen = frozen_of(self);
  if (frozen.source) return new_str(*frozen.source);
  return new_str(KS_TRY(system_ir_to_json_text(frozen.description)));
}

// One argument, include_exprs, with a positional count of 0. args[0] is passed to
// artifact_schema_method as it arrives.
constexpr Signature<1> kArtifactSchema{"PySystemIr._artifact_schema", {"include_exprs"}, 0};

PyObject* artifact_schema(PyObject* self, const Bound<1>& args) {
  return artifact_schema_method(frozen_of(self).description, args[0]);
}

// METH_STATIC lets from_json be called on the class itself; the fastcall wrapper then gets no
// instance, and from_json ignores its first parameter.
PyMethodDef from_json_def() {
  PyMethodDef def = fastcall_def<kFromJson, from_json>(
      "from_json(ir_json)\n--\n\nReads a description from its JSON text; the object keeps that text, which "
      "to_json returns unchanged.");
  def.ml_flags |= METH_STATIC;
  return def;
}

// A function call fills the first entry because the static flag is added after fastcall_def builds
// it.
PyMethodDef system_ir_methods[] = {
    from_json_def(),
    noargs_def<to_json>("to_json",
                        "to_json($self)\n--\n\nThe description's JSON text: the text it was read from, or else "
                        "its compact form."),
    fastcall_def<kArtifactSchema, artifact_schema>(kArtifactSchemaDoc),
    {},
};

PyGetSetDef system_ir_getset[] = {
    readonly("name", getter<get_name>, "The description's name."),
    readonly("block_count", getter<get_block_count>, "The number of top-level blocks of the description."),
    {},
};

}  // namespace

const ClassSpec system_ir_class{
    .id = TypeId::SystemIr, .name = "PySystemIr",
    .doc = "A frozen system description: made by PyIrBuilder.finalize or read with PySystemIr.from_json.",
    .define = [](TypeBuilder& t) {
      t.holds<FrozenSystemIr>()
          .methods(system_ir_methods)
          .getset(system_ir_getset)
          .repr(unary<system_ir_repr>);
    }};

// No source text is kept, so to_json writes the compact form.
PyObject* new_system_ir(SystemIr&& description) {
  return new_native(TypeId::SystemIr, FrozenSystemIr{std::move(description), std::nullopt});
}

}  // namespace kestavo::py
