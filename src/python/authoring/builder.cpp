// PyIrBuilder: the Python object that owns one IrBuilder (the scope machine
// of src/authoring/), the thread's current-builder slot around it, and the
// builder's queries.

#include "python/authoring/builder.hpp"

#include <string>
#include <utility>

#include "ir/system_ir_json.hpp"
#include "python/authoring/system_ir.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/authoring/artifact_schema.hpp"

namespace kestavo::py {

namespace {

// `body(builder)` with the builder taken for reading, or for writing.
template <class Body>
Result<PyObject*> read(PyObject* self, Body&& body) {
  // Takes a shared borrow on the cell's flag for as long as `body` runs. If the borrow is refused,
  // for instance while a declaration holds this builder for writing, the call returns null without
  // running `body`. The borrow is released when `borrow` goes out of scope, after `body` has
  // returned its result.
  BuilderCell& cell = record_of<BuilderCell>(self);
  SharedBorrow borrow(cell.flag);
  if (!borrow) return nullptr;
  return body(cell.value);
}

template <class Body>
Result<PyObject*> write(PyObject* self, Body&& body) {
  // Takes an exclusive borrow, which is refused while any other borrow is held. While
  // with_current_builder runs a declaration on this builder, Python code started by that
  // declaration therefore cannot call a mutating method on the same builder.
  BuilderCell& cell = record_of<BuilderCell>(self);
  ExclusiveBorrow borrow(cell.flag);
  if (!borrow) return nullptr;
  return body(cell.value);
}

// begin_system and end_system change the slot, which a running declaration
// on this thread reads.
bool slot_free() {
  // Refused while a declaration on this thread holds the slot's builder (CurrentBuilderUse). The
  // refusal is reported through the same path as a refused exclusive borrow, and the false result
  // makes the caller return null.
  if (!current_builder_in_use()) return true;
  return refuse_exclusive_borrow();
}

// --- Constructor ------------------------------------------------------------------

// The class is final: `type` is always PyIrBuilder itself.
PyObject* builder_new(PyTypeObject*) {
  // The object is allocated before the builder is made, and `fill` moves a fresh, empty
  // BuilderCell into it.
  PreparedObject<BuilderCell> obj(TypeId::IrBuilder);
  if (!obj) return nullptr;
  return obj.fill(BuilderCell{});
}

// --- Transitions ------------------------------------------------------------------

constexpr Signature<1> kBeginSystem = one_required("PyIrBuilder.begin_system", "name");

Result<PyObject*> begin_system(PyObject* self, const Bound<1>& args) {
  std::string_view name;
  if (!extract_str("name", args[0], name)) return nullptr;
  // The steps run in this order so that each one that can fail comes before the commit. A failed
  // check, prepare or slot reservation leaves both the builder and the thread's slot as they were.
  // The commit and set_current_builder cannot fail, because the slot entry already exists.
  return write(self, [&](IrBuilder& b) -> Result<PyObject*> {
    if (!slot_free()) return nullptr;
    auto prepared = KS_TRY(b.prepare_begin_system(name));
    if (!reserve_current_builder_slot()) return nullptr;
    b.commit(std::move(prepared));
    set_current_builder(self);
    Py_RETURN_NONE;
  });
}

Result<PyObject*> end_system(PyObject* self) {
  return write(self, [](IrBuilder& b) -> Result<PyObject*> {
    // The slot is emptied whenever the system scope actually closed, even when end_system also
    // reports an error. Without this, the thread would keep pointing at a builder whose system is
    // no longer open.
    if (!slot_free()) return nullptr;
    bool closed = false;
    Result<void> result = b.end_system(closed);
    if (closed) clear_current_builder();
    if (!result.ok()) return fail(std::move(result).error());
    Py_RETURN_NONE;
  });
}

// Opens a prepared scope and returns its path, made first so that nothing
// fails after the commit.
template <class Prepared>
PyObject* commit_with_path(IrBuilder& builder, Prepared&& prepared) {
  // The path string is allocated before the commit, so a failed allocation returns null with the
  // builder's scopes unchanged.
  PyObject* path = new_str(prepared.path);
  if (!path) return nullptr;
  builder.commit(std::forward<Prepared>(prepared));
  return path;
}

constexpr Signature<1> kBeginSubsystem = one_required("PyIrBuilder.begin_subsystem", "name");

Result<PyObject*> begin_subsystem(PyObject* self, const Bound<1>& args) {
  std::string_view name;
  if (!extract_str("name", args[0], name)) return nullptr;
  return write(self, [&](IrBuilder& b) -> Result<PyObject*> {
    // If prepare_begin_subsystem fails, KS_TRY returns its error and nothing is committed.
    return commit_with_path(b, KS_TRY(b.prepare_begin_subsystem(name)));
  });
}

// Closes the innermost scope and returns its handle, whose object is made
// first, so nothing fails after the commit.
template <class Handle, TypeId Id, auto PrepareEnd>
Result<PyObject*> end_scope(PyObject* self) {
  return write(self, [](IrBuilder& b) -> Result<PyObject*> {
    // The handle object is allocated before the prepare and the commit. The value that `commit`
    // returns then goes straight into it, and that last step cannot fail.
    PreparedObject<Handle> handle(Id);
    if (!handle) return nullptr;
    auto prepared = KS_TRY((b.*PrepareEnd)());
    return handle.fill(b.commit(std::move(prepared)));
  });
}

// One instantiation per scope kind: each pairs a handle class and its TypeId with the IrBuilder
// member that prepares closing that scope.
constexpr auto end_subsystem =
    end_scope<PySubsystemHandle, TypeId::SubsystemHandle, &IrBuilder::prepare_end_subsystem>;
constexpr auto end_block = end_scope<PyBlockHandle, TypeId::BlockHandle, &IrBuilder::prepare_end_block>;

// Both arguments are required, and both may be given positionally.
constexpr Signature<2> kBeginBlock{.function = "PyIrBuilder.begin_block",
                                   .names = {"name", "type_id"},
                                   .positional = 2,
                                   .required_positional = 2};

Result<PyObject*> begin_block(PyObject* self, const Bound<2>& args) {
  std::string_view name;
  std::string_view type_id;
  if (!extract_str("name", args[0], name) || !extract_str("type_id", args[1], type_id)) return nullptr;
  return write(self, [&](IrBuilder& b) -> Result<PyObject*> {
    return commit_with_path(b, KS_TRY(b.prepare_begin_block(name, type_id)));
  });
}

Result<PyObject*> mark_failed(PyObject* self) {
  // Goes through `write`, so marking the builder failed is refused while a declaration holds it.
  return write(self, [](IrBuilder& b) -> PyObject* {
    b.mark_failed();
    Py_RETURN_NONE;
  });
}

// --- Queries ----------------------------------------------------------------------

Result<PyObject*> finalize(PyObject* self) {
  // Only a read borrow is needed, because finalize does not change the builder. Errors from
  // IrBuilder::finalize are raised, and a success is wrapped in a new PySystemIr.
  return read(self, [](const IrBuilder& b) -> Result<PyObject*> { return new_system_ir(KS_TRY(b.finalize())); });
}

Result<PyObject*> to_json(PyObject* self) {
  return read(self, [](const IrBuilder& b) -> Result<PyObject*> {
    return new_str(KS_TRY(system_ir_to_json_text(b.ir())));
  });
}

// No positional arguments are allowed, so `include_exprs` can only be given by keyword. args[0] is
// null when it is left out.
constexpr Signature<1> kArtifactSchema{"PyIrBuilder._artifact_schema", {"include_exprs"}, 0};

Result<PyObject*> artifact_schema(PyObject* self, const Bound<1>& args) {
  // The whole conversion runs under the read borrow, so the description cannot change while the
  // dict is being built.
  return read(self, [&](const IrBuilder& b) { return artifact_schema_method(b.ir(), args[0]); });
}

// Builds a list of (path, name, type_id) tuples. If any string or tuple allocation fails, the
// helpers return null.
Result<PyObject*> iter_blocks(PyObject* self) {
  return read(self, [](const IrBuilder& b) {
    // The map is ordered by the bytes of its keys, the full block paths.
    return new_list_of(b.ir().blocks, [](const auto& entry) -> PyObject* {
      const BlockIr& block = entry.second;
      return new_tuple_of([&] { return new_str(entry.first); }, [&] { return new_str(block.name); },
                          [&] { return new_str(block.type_id); });
    });
  });
}

Result<PyObject*> get_resource_paths(PyObject* self) {
  return read(self, [](const IrBuilder& b) -> PyObject* {
    const ResourceIrMap& resources = b.ir().resources;
    // The paths are listed in the order of the resource map's iteration.
    return new_list_of(resources, [](const auto& entry) { return new_str(entry.first); });
  });
}

Result<PyObject*> get_name(PyObject* self) {
  return read(self, [](const IrBuilder& b) { return new_str(b.ir().name); });
}

Result<PyObject*> get_block_count(PyObject* self) {
  // Counts the blocks of the description that b.ir() currently returns.
  return read(self, [](const IrBuilder& b) { return PyLong_FromSize_t(b.ir().blocks.size()); });
}

Result<PyObject*> get_scope_kind(PyObject* self) {
  // If scope_kind reports an error, KS_TRY returns it and no string is made.
  return read(self, [](const IrBuilder& b) -> Result<PyObject*> { return new_str(name_of(KS_TRY(b.scope_kind()))); });
}

Result<PyObject*> get_scope_path(PyObject* self) {
  return read(self, [](const IrBuilder& b) -> Result<PyObject*> { return new_str(KS_TRY(b.scope_path())); });
}

Result<PyObject*> builder_repr(PyObject* self) {
  // The repr also takes a read borrow, so repr is refused while the builder is held for writing.
  return read(self, [](const IrBuilder& b) { return new_str(b.repr()); });
}

// The empty entry at the end terminates the table, as the CPython method-table convention
// requires.
PyMethodDef builder_methods[] = {
    fastcall_def<kBeginSystem, begin_system>(
        "begin_system($self, name)\n--\n\nOpens the system scope under `name` and makes this builder the calling "
        "thread's current builder."),
    noargs_def<end_system>("end_system",
                           "end_system($self)\n--\n\nCloses the system scope and empties the calling thread's "
                           "current builder; refused afterwards if the builder is marked failed."),
    fastcall_def<kBeginSubsystem, begin_subsystem>(
        "begin_subsystem($self, name)\n--\n\nOpens a subsystem scope in the current system or subsystem and "
        "returns its path."),
    noargs_def<end_subsystem>("end_subsystem",
                              "end_subsystem($self)\n--\n\nCloses the subsystem scope and returns a "
                              "PySubsystemHandle of its exported ports."),
    fastcall_def<kBeginBlock, begin_block>(
        "begin_block($self, name, type_id)\n--\n\nOpens a block scope in the current system or subsystem and "
        "returns the block path."),
    noargs_def<mark_failed>("_mark_failed", "_mark_failed($self)\n--\n\n"),
    noargs_def<end_block>("end_block",
                          "end_block($self)\n--\n\nCloses the block scope and returns a PyBlockHandle of the "
                          "signals the block declared."),
    noargs_def<finalize>("finalize",
                         "finalize($self)\n--\n\nA frozen copy of the description as a PySystemIr; refused for a "
                         "failed builder or with a scope open."),
    noargs_def<to_json>("to_json",
                        "to_json($self)\n--\n\nThe JSON text of the current description (inside a subsystem "
                        "scope, the subsystem's own)."),
    fastcall_def<kArtifactSchema, artifact_schema>(kArtifactSchemaDoc),
    noargs_def<iter_blocks>("iter_blocks",
                            "iter_blocks($self)\n--\n\nThe blocks of the current description as (path, name, "
                            "type_id) tuples, by path."),
    {},
};

PyGetSetDef builder_getset[] = {
    readonly("name", getter<get_name>, "The name of the current description."),
    readonly("block_count", getter<get_block_count>, "The number of blocks of the current description."),
    readonly("scope_kind", getter<get_scope_kind>, "The innermost scope: 'system', 'subsystem' or 'block'."),
    readonly("scope_path", getter<get_scope_path>, "The path of the innermost scope."),
    readonly("resource_paths", getter<get_resource_paths>, "The paths of the current description's resources."),
    {},
};

PyObject* get_current_builder(PyObject*) {
  // current_builder returns a borrowed reference, so a new one is returned here. A null result
  // with an exception set means the lookup itself failed, and that error is passed on instead of
  // being replaced by the "no active builder" error.
  PyObject* current = current_builder();
  if (current) return Py_NewRef(current);
  if (PyErr_Occurred()) return nullptr;
  return raise_error(
      KestavoError::BuilderError("No active builder. Declarations must run inside @ks.system or @ks.block."));
}

}  // namespace

KestavoError no_active_builder(std::string_view ctx) {
  // For example, a ctx of "ks.connect" gives "ks.connect: no active Kestavo builder. Declarations
  // must run inside @ks.system or @ks.block.".
  std::string message(ctx);
  message += ": no active Kestavo builder. Declarations must run inside @ks.system or @ks.block.";
  return KestavoError::BuilderError(std::move(message));
}

const ClassSpec ir_builder_class{
    .id = TypeId::IrBuilder, .name = "PyIrBuilder",
    .doc = "PyIrBuilder()\n--\n\nThe incremental builder of a system description: system, subsystem and block scopes, "
           "into which the declaration functions write.",
    .define = [](TypeBuilder& t) {
      // Each object holds one BuilderCell. The constructor takes no arguments and goes through
      // builder_new.
      t.holds<BuilderCell>()
          .methods(builder_methods)
          .getset(builder_getset)
          .repr(unary<builder_repr>)
          .constructor(noargs_new<builder_new>);
    }};

// A module-level function that takes no arguments. It is not a method of the class.
PyMethodDef get_current_builder_def = noargs_def<get_current_builder>(
    "_get_current_builder",
    "_get_current_builder()\n--\n\nThe calling thread's current builder; ValueError when there is none.");

}  // namespace kestavo::py
