// Layout views. Each holds the plan it came from (shared, immutable) and
// points into it instead of copying. The port paths and each signal
// mapping's entries resolved by path are the plan's indexes, built when a
// view of the plan first needs them; lookups by path then cost a hash probe.

#include "python/plan/vector_layout.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "artifact/vector_layout_record.hpp"
#include "plan/model_dimensions.hpp"
#include "plan/model_dimensions_record.hpp"
#include "plan/signal_mapping_view.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/layout_values.hpp"
#include "python/plan/plan_forms.hpp"
#include "python/plan/plan_view_values.hpp"
#include "python/py_ref.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Holds a share of the plan's record beside a raw pointer into it, so `layout` stays valid for as
// long as this Python object lives, even if the PyCompiledPlan it came from is gone.
struct VectorLayoutView {
  SharedRecord record;
  const VectorLayout* layout;  // inside record->plan

  // Used to turn each manifold segment's port into its path string when the segments plan is
  // built.
  const PortPathIndex& paths() const { return record->indexes.port_paths(); }
};

// Carries the vector as well as the mapping because the by-path entries are found in the record's
// indexes by LayoutVector, not by the mapping pointer.
struct SignalMappingView {
  SharedRecord record;
  const SignalMapping* mapping;  // inside record->plan
  LayoutVector vector;           // which one
};

// Which vector of the layout `Member` is.
constexpr std::optional<LayoutVector> layout_vector_of(SignalMapping VectorLayout::*member) {
  // A member's position in kLayoutVectors is cast straight to LayoutVector, so that table and the
  // enum must list the vectors in the same order.
  for (std::size_t i = 0; i < kLayoutVectors.size(); ++i) {
    if (kLayoutVectors[i] == member) return static_cast<LayoutVector>(i);
  }
  // A member missing from kLayoutVectors gives nullopt, which get_mapping's static_assert turns
  // into a compile error.
  return std::nullopt;
}

// Shares the resolved entries (and so the plan's record).
struct SignalMappingCursor {
  // An aliasing pointer: it points at the resolved entries but owns the plan's record, so an
  // iterator outlives both the mapping view and the layout view that made it.
  std::shared_ptr<const ResolvedSignalMapping> resolved;
  // Index of the next entry to yield; it only grows, so a spent iterator stays spent.
  std::size_t next = 0;
};

// The path is resolved when the view is made, so this view holds no share of the plan and its
// getters need no index.
struct ManifoldSegmentView {
  std::string path;
  ManifoldSegment segment;
};

extern const ClassSpec signal_mapping_iterator_class;

// --- PyVectorLayout -------------------------------------------------------------

const VectorLayoutView& layout_of(PyObject* self) { return record_of<VectorLayoutView>(self); }

// One getter per layout member, each with its LayoutVector computed at compile time.
template <SignalMapping VectorLayout::*Member>
PyObject* get_mapping(PyObject* self) {
  constexpr std::optional<LayoutVector> vector = layout_vector_of(Member);
  static_assert(vector.has_value());
  const VectorLayoutView& v = layout_of(self);
  // The new mapping view shares v.record, so the pointer to the member stays valid on its own.
  return new_native(TypeId::SignalMapping, SignalMappingView{v.record, &(v.layout->*Member), *vector});
}

PyObject* get_dimensions(PyObject* self) {
  // Computed from the layout on every access, so each read gives a new PyModelDimensions holding
  // its own copy.
  return new_native(TypeId::ModelDimensions, ModelDimensions::of(*layout_of(self).layout));
}

Result<PyObject*> get_manifold_segments_plan(PyObject* self) {
  const VectorLayoutView& v = layout_of(self);
  // A failed build returns through KS_TRY as the getter's error; nothing is cached, so each access
  // builds the segments again.
  std::vector<ManifoldSegment> segments = KS_TRY(build_manifold_segments_plan(*v.layout));
  const PortPathIndex& paths = v.paths();
  return new_list(segments.size(), [&](std::size_t i) {
    // The path is read from segments[i] before the next line moves that segment into its view.
    std::string path = port_to_path_str(segments[i].port, paths);
    return new_native(TypeId::ManifoldSegment, ManifoldSegmentView{std::move(path), std::move(segments[i])});
  });
}

PyObject* has_continuous(PyObject* self) { return PyBool_FromLong(has_continuous_dynamics(*layout_of(self).layout)); }

PyObject* has_discrete(PyObject* self) { return PyBool_FromLong(has_discrete_dynamics(*layout_of(self).layout)); }

PyObject* vector_layout_repr_slot(PyObject* self) { return new_str(vector_layout_repr(*layout_of(self).layout)); }

// Closed by the empty entry that Python's getset tables require.
PyGetSetDef vector_layout_getset[] = {
    readonly("inputs", getter<get_mapping<&VectorLayout::inputs>>, "The layout of the system inputs."),
    readonly("continuous_states", getter<get_mapping<&VectorLayout::continuous_states>>,
             "The layout of the continuous states."),
    readonly("continuous_tangents", getter<get_mapping<&VectorLayout::continuous_tangents>>,
             "The layout of the continuous-state derivatives."),
    readonly("discrete_states", getter<get_mapping<&VectorLayout::discrete_states>>,
             "The layout of the discrete states."),
    readonly("outputs", getter<get_mapping<&VectorLayout::outputs>>, "The layout of the system outputs."),
    readonly("parameters", getter<get_mapping<&VectorLayout::parameters>>, "The layout of the parameters."),
    readonly("dimensions", getter<get_dimensions>, "The summary of the model's vector dimensions."),
    readonly("manifold_segments_plan", getter<get_manifold_segments_plan>,
             "The manifold segments of the continuous states, by storage start; raises a compile error when the plan "
             "cannot be built."),
    {},
};

PyMethodDef vector_layout_methods[] = {
    noargs_def<has_continuous>("has_continuous_dynamics",
                               "has_continuous_dynamics($self)\n--\n\nWhether continuous dynamics exist."),
    noargs_def<has_discrete>("has_discrete_dynamics",
                             "has_discrete_dynamics($self)\n--\n\nWhether discrete dynamics exist."),
    {},
};

// --- PySignalMapping ------------------------------------------------------------

const SignalMappingView& mapping_of(PyObject* self) { return record_of<SignalMappingView>(self); }

// The resolved entries for this view's vector, taken from the plan's shared indexes; keys,
// lookups, dump and iteration all read this same list.
const ResolvedSignalMapping& resolved_of(PyObject* self) {
  const SignalMappingView& v = mapping_of(self);
  return v.record->indexes.mapping(v.vector);
}

// (path, start, size, shape).
PyObject* new_entry_tuple(const MappingEntry& e) { return new_slice_entry(e.path, e.start, e.dim); }

// Paths in the resolved entries' order, the same order that iteration and dump use.
PyObject* get_keys(PyObject* self) {
  const auto& entries = resolved_of(self).entries();
  return new_list(entries.size(), [&](std::size_t i) { return new_str(entries[i].path); });
}

const SignalMapping& signal_mapping_of(PyObject* self) { return *mapping_of(self).mapping; }

// Each lookup method takes exactly one required argument, path.
constexpr Signature<1> kGetLayout = one_required("PySignalMapping.get_layout", "path");
constexpr Signature<1> kGetStart = one_required("PySignalMapping.get_start", "path");
constexpr Signature<1> kGetSize = one_required("PySignalMapping.get_size", "path");
constexpr Signature<1> kGetShape = one_required("PySignalMapping.get_shape", "path");

// Selects which part of an entry a lookup returns; each method is its own instantiation of lookup.
enum class Part { Layout, Start, Size, Shape };

template <Part What>
PyObject* lookup(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  // A path that is not a str returns null, so the call raises in Python.
  if (!extract_str("path", args[0], path)) return nullptr;
  const MappingEntry* e = resolved_of(self).find(path);
  // An unknown path gives None rather than raising.
  if (!e) Py_RETURN_NONE;
  // `What` is a template argument, so each instantiation keeps one case; the None after the switch
  // is reached only for a value outside the enum.
  switch (What) {
    case Part::Layout: return new_layout_triple(e->start, e->dim);
    case Part::Start: return PyLong_FromUnsignedLongLong(e->start);
    case Part::Size: return new_exact_int(exact_element_count(e->dim));
    case Part::Shape: return new_dim_list(e->dim);
  }
  Py_RETURN_NONE;
}

// Keys are set in the resolved entries' order; a later duplicate path would overwrite an earlier
// one.
PyObject* mapping_dump(PyObject* self) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const MappingEntry& e : resolved_of(self).entries()) {
    // On failure PyRef drops the partly filled dict, so nothing leaks.
    if (!set_layout_item(dict.get(), e.path, e.start, e.dim)) return nullptr;
  }
  return dict.release();
}

PyObject* mapping_iter(PyObject* self) {
  // The iterator type is created on first use; if creating it fails, null is returned before any
  // cursor is made.
  if (!lazy_class(signal_mapping_iterator_class)) return nullptr;
  // Shares ownership with the record while pointing at the resolved entries, which live inside it.
  std::shared_ptr<const ResolvedSignalMapping> resolved(mapping_of(self).record, &resolved_of(self));
  return new_native(TypeId::SignalMappingIterator, SignalMappingCursor{std::move(resolved), 0});
}

// len() counts the entries of the mapping's port_layout.
Py_ssize_t mapping_len(PyObject* self) {
  // Counts cannot exceed what a map in memory holds.
  return static_cast<Py_ssize_t>(mapping_of(self).mapping->port_layout.size());
}

PyObject* signal_mapping_repr_slot(PyObject* self) { return new_str(signal_mapping_repr(*mapping_of(self).mapping)); }

// keys is computed here; total_size is read as the mapping record's field of that name.
constexpr ViewGetter kSignalMappingGetters[] = {
    own_getter("keys", "All signal paths of the vector.", getter<get_keys>),
    {"total_size", "The flat total length of the vector."},
};

// Built once, during static initialisation; each getter projects self to its SignalMapping through
// signal_mapping_of.
auto signal_mapping_getset = view_getset<signal_mapping_of, kSignalMappingGetters>();

PyMethodDef signal_mapping_methods[] = {
    fastcall_def<kGetLayout, lookup<Part::Layout>>(
        "get_layout($self, path)\n--\n\n(start, size, shape) of the signal path, or None when absent."),
    fastcall_def<kGetStart, lookup<Part::Start>>(
        "get_start($self, path)\n--\n\nThe start index of the signal path, or None when absent."),
    fastcall_def<kGetSize, lookup<Part::Size>>(
        "get_size($self, path)\n--\n\nThe flat element count of the signal path, or None when absent."),
    fastcall_def<kGetShape, lookup<Part::Shape>>(
        "get_shape($self, path)\n--\n\nThe shape of the signal path, or None when absent."),
    noargs_def<mapping_dump>("dump",
                             "dump($self)\n--\n\nAll layouts as a dict from signal path to (start, size, shape)."),
    {},
};

// --- PySignalMappingIterator ----------------------------------------------------

PyObject* mapping_iter_next(PyObject* self) {
  // The cursor is the iterator object's own mutable record; advancing it changes only this
  // iterator.
  SignalMappingCursor& c = record_of<SignalMappingCursor>(self);
  const auto& entries = c.resolved->entries();
  // Returning null with no exception set is how a tp_iternext slot ends iteration.
  if (c.next >= entries.size()) return nullptr;  // StopIteration without a value
  // Builds the tuple from the current entry, then moves the cursor past it.
  return new_entry_tuple(entries[c.next++]);
}

const ClassSpec signal_mapping_iterator_class = iterator_spec<SignalMappingCursor, mapping_iter_next>(
    TypeId::SignalMappingIterator, "PySignalMappingIterator", "The iterator of PySignalMapping.");

// --- PyModelDimensions ----------------------------------------------------------

}  // namespace

// Declared empty so ModelDimensions satisfies HasPyForm, with the field list's default key order,
// names and conversions; it sits outside the anonymous namespace because it specialises
// kestavo::py::PyForm.
template <>
struct PyForm<ModelDimensions> {};

namespace {

const ModelDimensions& dims_of(PyObject* self) { return record_of<ModelDimensions>(self); }

// A dict with one key per ModelDimensions field, in field-list order.
PyObject* dimensions_dump(PyObject* self) { return record_to_py(dims_of(self)); }

PyObject* dimensions_repr(PyObject* self) { return new_str(model_dimensions_repr(dims_of(self))); }

// Each getter's name is also the field it reads, since no entry gives a separate field name.
constexpr ViewGetter kDimensionsGetters[] = {
    {"n_continuous_states", "The number of continuous states, in vector elements."},
    {"n_discrete_states", "The number of discrete states, in vector elements."},
    {"n_parameters", "The number of parameters, in vector elements."},
    {"n_inputs", "The number of inputs, in vector elements."},
    {"n_outputs", "The number of outputs, in vector elements."},
};

auto dimensions_getset = view_getset<dims_of, kDimensionsGetters>();

PyMethodDef dimensions_methods[] = {
    noargs_def<dimensions_dump>("dump", "dump($self)\n--\n\nThe dimensions as a dict."),
    {},
};

// --- PyManifoldSegment ----------------------------------------------------------

const ManifoldSegmentView& segment_of(PyObject* self) { return record_of<ManifoldSegmentView>(self); }

// Projects the view to its ManifoldSegment so the field getters read that record; path is not one
// of its fields, so it has an own getter reading the view's member.
const ManifoldSegment& segment_record_of(PyObject* self) { return segment_of(self).segment; }

constexpr ViewGetter kSegmentGetters[] = {
    own_getter("path", "The segment's signal path.", member<&ManifoldSegmentView::path>),
    {"manifold", "The manifold name."},
    {"representation", "The representation name, None when there is none."},
    {"storage_start", "The start index in the storage vector."},
    {"storage_end", "The end index (exclusive) in the storage vector."},
    {"tangent_start", "The start index in the tangent space."},
    {"tangent_end", "The end index (exclusive) in the tangent space."},
    {"storage_shape", "The storage shape."},
};

auto segment_getset = view_getset<segment_record_of, kSegmentGetters>();

}  // namespace

const ClassSpec vector_layout_class{
    .id = TypeId::VectorLayout, .name = "PyVectorLayout",
    .doc = "The memory layout of all signal vectors of the model, one PySignalMapping per signal category.",
    .define = [](TypeBuilder& t) {
      t.holds<VectorLayoutView>()
          .getset(vector_layout_getset)
          .methods(vector_layout_methods)
          .repr(unary<vector_layout_repr_slot>);
    }};

const ClassSpec signal_mapping_class{
    .id = TypeId::SignalMapping, .name = "PySignalMapping",
    .doc = "The memory layout of one flat signal vector; iteration yields (signal path, start, size, shape).",
    .define = [](TypeBuilder& t) {
      // The iter and mapping-length slots make the object iterable and usable with len().
      t.holds<SignalMappingView>()
          .getset(signal_mapping_getset.data())
          .methods(signal_mapping_methods)
          .slot<unary<mapping_iter>>(Py_tp_iter)
          .slot<int_slot<mapping_len>>(Py_mp_length)
          .repr(unary<signal_mapping_repr_slot>);
    }};

const ClassSpec model_dimensions_class{
    .id = TypeId::ModelDimensions, .name = "PyModelDimensions",
    .doc = "The summary of the model's vector dimensions.",
    .define = [](TypeBuilder& t) {
      t.holds<ModelDimensions>()
          .getset(dimensions_getset.data())
          .methods(dimensions_methods)
          .repr(unary<dimensions_repr>);
    }};

const ClassSpec manifold_segment_class{
    .id = TypeId::ManifoldSegment, .name = "PyManifoldSegment",
    .doc = "The index intervals of one manifold segment between the storage vector and the tangent space.",
    .define = [](TypeBuilder& t) { t.holds<ManifoldSegmentView>().getset(segment_getset.data()); }};

// The layout is optional inside the plan; when it is present, the view points into the record's
// own copy and keeps the record alive by sharing it.
PyObject* plan_layout(PyObject* compiled_plan) {
  const SharedRecord& record = plan_record_of(compiled_plan);
  if (!record->plan.layout) Py_RETURN_NONE;
  return new_native(TypeId::VectorLayout, VectorLayoutView{record, &*record->plan.layout});
}

}  // namespace kestavo::py
