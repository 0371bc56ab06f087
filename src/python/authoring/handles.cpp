// Block and subsystem handles: snapshots of the signals of a closed scope,
// reached by subscript or by attribute name.

#include "python/authoring/handles.hpp"

#include <string>

#include "authoring/handles.hpp"
#include "error/kestavo_error.hpp"
#include "python/authoring/signal.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/native.hpp"
#include "python/py_ref.hpp"
#include "support/text.hpp"

namespace kestavo::py {

namespace {

// How a missing signal is raised: KeyError under subscript; under attribute
// access a class that is both KeyError and AttributeError, so that hasattr
// and getattr with a default see an absent attribute, while `except
// KeyError` still catches it. Its str() is the report itself, as for the
// module's other errors, not KeyError's quoted form of it.
enum class Access { Subscript, Attribute };

// Built on first use and kept under TypeId::SignalAttributeError, so later calls return the stored
// class instead of making a new one. Any failure along the way returns null and leaves that step's
// exception set.
PyObject* signal_attribute_error_class() {
  PyTypeObject* cls = heap_type(TypeId::SignalAttributeError);
  if (cls) return reinterpret_cast<PyObject*>(cls);
  // KeyError comes first among the bases, so `except KeyError` and `except AttributeError` both
  // match an instance of the class.
  PyRef bases = PyRef::steal(PyTuple_Pack(2, PyExc_KeyError, PyExc_AttributeError));
  if (!bases) return nullptr;
  // BaseException.__str__ is put into the new class's dict so that it takes precedence over the
  // __str__ inherited from KeyError.
  PyRef plain_str = PyRef::steal(PyObject_GetAttrString(PyExc_BaseException, "__str__"));
  PyRef dict = plain_str ? PyRef::steal(PyDict_New()) : PyRef();
  if (!dict || PyDict_SetItemString(dict.get(), "__str__", plain_str.get()) < 0) return nullptr;
  // The "builtins." prefix makes the class's module builtins, so tracebacks show the bare name
  // SignalNotFoundError.
  PyRef made = PyRef::steal(PyErr_NewExceptionWithDoc(
      "builtins.SignalNotFoundError",
      "A signal looked up by attribute name on a block or subsystem handle does not exist.", bases.get(),
      dict.get()));
  if (!made) return nullptr;
  set_heap_type(TypeId::SignalAttributeError, made.get());
  return made.get();
}

// Both paths build the same SignalNotFound error from the name and the location text. Only
// attribute access raises the combined class. If that class cannot be made, the exception from
// making it is what propagates.
PyObject* missing_signal(std::string_view name, std::string location, Access access) {
  KestavoError error = KestavoError::SignalNotFound(std::string(name), std::move(location));
  if (access == Access::Subscript) return raise_error(std::move(error));
  PyObject* cls = signal_attribute_error_class();
  if (!cls) return nullptr;
  return raise_error_as(cls, std::move(error));
}

// A new signal object holding a copy of the entry, or the refusal.
PyObject* lookup(const SignalRecordMap& map, std::string_view key, std::string (*location)(PyObject*), PyObject* self,
                 Access access) {
  // The lookup takes the string_view key directly, so no std::string is built for it.
  auto it = map.find(key);
  if (it == map.end()) return missing_signal(key, location(self), access);
  return new_signal(SignalRecord(it->second));
}

// Attribute access: the ordinary lookup first, then the signal of that name.
template <PyObject* (*Subscript)(PyObject*, PyObject*, Access)>
PyObject* getattr_then_signal(PyObject* self, PyObject* name) {
  // Real attributes and methods are looked up first and win over signals. For example, a signal
  // named "path" can be reached only as handle['path'], because handle.path returns the path.
  PyObject* found = PyObject_GenericGetAttr(self, name);
  // Only an AttributeError falls through to the signal lookup. Any other exception from the
  // ordinary lookup propagates unchanged.
  if (found || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
  PyErr_Clear();
  return Subscript(self, name, Access::Attribute);
}

// --- PyBlockHandle --------------------------------------------------------------

const PyBlockHandle& block_of(PyObject* self) { return record_of<PyBlockHandle>(self); }

// For a block at a/b, this gives "block 'a/b'", which goes into the not-found report.
std::string block_location(PyObject* self) { return "block '" + block_of(self).path + "'"; }

PyObject* block_lookup(PyObject* self, PyObject* key, Access access) {
  std::string_view name;
  // A key that is not a str fails here with extract_str's own exception, which names the argument
  // "name".
  if (!extract_str("name", key, name)) return nullptr;
  return lookup(block_of(self).signals, name, block_location, self, access);
}

PyObject* block_subscript(PyObject* self, PyObject* key) { return block_lookup(self, key, Access::Subscript); }

PyObject* block_getattr(PyObject* self, PyObject* name) { return getattr_then_signal<block_lookup>(self, name); }

PyObject* block_repr(PyObject* self) { return new_str("BlockHandle(" + block_of(self).path + ")"); }

PyGetSetDef block_getset[] = {
    readonly("path", member<&PyBlockHandle::path>, "The block's full path."),
    {},
};

// --- PySubsystemHandle ----------------------------------------------------------

const PySubsystemHandle& subsystem_of(PyObject* self) { return record_of<PySubsystemHandle>(self); }

// For a subsystem named s at path a/s, this gives "subsystem 's' (a/s)".
std::string subsystem_location(PyObject* self) {
  const PySubsystemHandle& h = subsystem_of(self);
  return "subsystem '" + h.name + "' (" + h.path + ")";
}

PyObject* subsystem_lookup(PyObject* self, PyObject* key, Access access) {
  std::string_view name;
  // Port keys are reported under the argument name "port_name" when they are not a str.
  if (!extract_str("port_name", key, name)) return nullptr;
  return lookup(subsystem_of(self).ports, name, subsystem_location, self, access);
}

PyObject* subsystem_subscript(PyObject* self, PyObject* key) {
  return subsystem_lookup(self, key, Access::Subscript);
}

PyObject* subsystem_getattr(PyObject* self, PyObject* name) {
  return getattr_then_signal<subsystem_lookup>(self, name);
}

PyObject* subsystem_repr(PyObject* self) {
  const PySubsystemHandle& h = subsystem_of(self);
  // Port names are listed in the map's iteration order, each one quoted by append_debug_quoted and
  // separated by ", ".
  std::string out = "SubsystemHandle(path='" + h.path + "', ports=[";
  bool first = true;
  for (const auto& entry : h.ports) {
    if (!first) out += ", ";
    first = false;
    append_debug_quoted(out, entry.first);
  }
  out += "])";
  return new_str(out);
}

PyGetSetDef subsystem_getset[] = {
    readonly("path", member<&PySubsystemHandle::path>, "The subsystem's full path."),
    readonly("name", member<&PySubsystemHandle::name>, "The subsystem's bare name."),
    {},
};

}  // namespace

const ClassSpec block_handle_class{
    .id = TypeId::BlockHandle, .name = "PyBlockHandle",
    .doc = "The signals of a closed block, by subscript or attribute name: handle['y'] or handle.y.",
    .define = [](TypeBuilder& t) {
      // Replacing Py_tp_getattro sends every attribute access through block_getattr, which still
      // tries the generic lookup first.
      t.holds<PyBlockHandle>()
          .getset(block_getset)
          .slot<binary<block_subscript>>(Py_mp_subscript)
          .repr(unary<block_repr>)
          .slot<binary<block_getattr>>(Py_tp_getattro);
    }};

const ClassSpec subsystem_handle_class{
    .id = TypeId::SubsystemHandle, .name = "PySubsystemHandle",
    .doc = "The exported ports of a closed subsystem, by subscript or attribute name.",
    .define = [](TypeBuilder& t) {
      // The subsystem class is set up the same way as the block class, with the port map in place
      // of the signal map.
      t.holds<PySubsystemHandle>()
          .getset(subsystem_getset)
          .slot<binary<subsystem_subscript>>(Py_mp_subscript)
          .repr(unary<subsystem_repr>)
          .slot<binary<subsystem_getattr>>(Py_tp_getattro);
    }};

}  // namespace kestavo::py
