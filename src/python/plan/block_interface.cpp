/*
 * Exposes a compiled plan's block interfaces to Python as PyBlockInterface objects, and their port
 * entries as PyPortSpec objects, together with two PyCompiledPlan methods. block_interface looks a
 * block path up in the plan's interface table and makes a view that holds the shared record, the
 * row's position and the block program's path. Its getters read that row in place on every access,
 * so no copy is made when the view is created. A port entry becomes a PortSpecView by copying each
 * view field whose name the entry's record kind also has, so one view type serves every kind of
 * port. output_sources answers from the same table with a dict of output key to source name.
 */
#include "python/plan/block_interface.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "codec/record.hpp"
#include "ir/block_interface.hpp"
#include "plan/port_views.hpp"
#include "plan/view_record.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/plan_forms.hpp"
#include "python/py_ref.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

// --- PyPortSpec ---------------------------------------------------------------------

// The fields of every kind of port spec.
struct PortSpecView {
  // Filled from the entry's port fields, which every entry kind has, so this member is always
  // copied.
  EntryPort port{};
  // Stays empty whenever the entry's kind has no field named "manifold", because copy_named_field
  // then copies nothing; the getter shows that as None.
  std::optional<Manifold> manifold{};    // continuous states only
  std::optional<OutputSource> source{};  // outputs only
};

}  // namespace kestavo::py

namespace kestavo {

// An entry's port fields (never encoded here), then what some kinds add.
template <>
struct RecordFields<py::PortSpecView> {
  // copy_named_field looks up these names in each entry's spec, so renaming a field here stops it
  // being copied and leaves it at its default.
  static constexpr auto fields =
      std::tuple_cat(kEntryPortFields<py::PortSpecView>, std::tuple{
                                                             field<NotEncoded>("manifold", &py::PortSpecView::manifold),
                                                             field<NotEncoded>("source", &py::PortSpecView::source),
                                                         });
};

}  // namespace kestavo

namespace kestavo::py {

// Field I of a PyPortSpec from the entry's field of the same name, where
// the entry's kind has one (the port fields, which every kind has; a
// manifold, a source), so that a field given to the view is copied.
template <std::size_t I, class Spec>
void copy_named_field(const RecordView<Spec>& e, PortSpecView& v) {
  // Found at compile time by name. It is kNoField when Spec has no field of that name; for a spec
  // without "source", for example, the view's source stays nullopt.
  constexpr std::size_t j = field_index<Spec>(RecordLayout<PortSpecView>::specs[I].name);
  if constexpr (j != kNoField) {
    // Assigns through the layout's accessor for field I, so the member is found by its position in
    // RecordFields<PortSpecView> and not by naming it.
    std::get<I>(RecordLayout<PortSpecView>::fields).of(v) = Packing<FieldCodec<Spec, j>>::owned(e.template field<j>());
  }
}

// An entry of a stored interface as a new PyPortSpec.
template <class Spec>
PyObject* to_py(const RecordView<Spec>& e, DictContext&) {
  PortSpecView v;
  // The lambda is called at once; the fold calls copy_named_field once for each field of the view
  // layout, in layout order.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (copy_named_field<I>(e, v), ...);
  }(std::make_index_sequence<RecordLayout<PortSpecView>::size>{});
  // The finished view is moved into the new PyPortSpec, and the DictContext is not used.
  return new_native(TypeId::PortSpec, std::move(v));
}

namespace {

const PortSpecView& spec_of(PyObject* self) { return record_of<PortSpecView>(self); }

PyObject* port_spec_repr(PyObject* self) {
  const PortSpecView& v = spec_of(self);
  // If making either the list or the prefix fails, null is returned and the error from that call
  // propagates.
  PyRef dim = PyRef::steal(new_dim_list(v.port.dim));
  if (!dim) return nullptr;
  PyRef prefix = PyRef::steal(new_str("PyPortSpec(name='" + v.port.name + "', dim="));
  if (!prefix) return nullptr;
  // %U inserts the prefix str and %R the repr of the dim list, so a port "x" with dim [3] reads
  // PyPortSpec(name='x', dim=[3]).
  return PyUnicode_FromFormat("%U%R)", prefix.get(), dim.get());
}

constexpr ViewGetter kPortSpecGetters[] = {
    {"name", "The port's local name within the block."},
    {"dim", "The shape as a list, e.g. [3] for a vector of length 3."},
    {"dtype", "The element type: \"Float\" or \"Bool\"."},
    {"unit", "The physical unit."},
    {"description", "What the port is for."},
    {"manifold", "For a continuous state, \"Euclidean\" or \"SO3\"; None for other ports."},
    {"source", "For an output, \"input\" or \"state\"; None for other ports."},
};

// Built from spec_of and the table above; its data() becomes the type's getset table, so it stays
// alive for the whole program.
auto port_spec_getset = view_getset<spec_of, kPortSpecGetters>();

// --- PyBlockInterface ---------------------------------------------------------------

// A row of the plan's table of interfaces.
using PlanInterfaceRef = BlockInterfaceMap::mapped_type;

// Reads its interface in place from the shared, immutable plan.
struct BlockInterfaceView {
  // Keeps the plan alive, so index still names the same row for as long as this view exists.
  SharedRecord record;
  // The position returned by the table's find, and it is checked to be below the table's size
  // before it is stored.
  std::size_t index;  // into the plan's table
  // Set when the view is created, from block_program_path and not from the lookup key.
  std::string type_id;

  // The row is looked up again on every call, which is valid because the plan is never changed
  // after it is made.
  PlanInterfaceRef interface() const { return record->plan.block_interfaces[index]; }
};

const BlockInterfaceView& view_of(PyObject* self) { return record_of<BlockInterfaceView>(self); }
// The source that the port-map getters read from, so each access re-reads the row and converts it
// again.
PlanInterfaceRef interface_of(PyObject* self) { return view_of(self).interface(); }

PyObject* bi_type_id(PyObject* self) { return new_str(view_of(self).type_id); }

PyObject* block_interface_repr(PyObject* self) {
  const BlockInterfaceView& v = view_of(self);
  const PlanInterfaceRef i = v.interface();
  // Reports only the size of each port map, e.g. PyBlockInterface(type_id='a', inputs=2,
  // outputs=1, states=0, dstates=0, params=3).
  return new_str("PyBlockInterface(type_id='" + v.type_id + "', inputs=" + std::to_string(i.get<"inputs">().size()) +
                 ", outputs=" + std::to_string(i.get<"outputs">().size()) +
                 ", states=" + std::to_string(i.get<"states">().size()) +
                 ", dstates=" + std::to_string(i.get<"discrete_states">().size()) +
                 ", params=" + std::to_string(i.get<"params">().size()) + ")");
}

// Each port map converts as a new dict of port key to a new PyPortSpec (the
// to_py of its entries, above).
constexpr ViewGetter kBlockInterfaceGetters[] = {
    own_getter("type_id", "The block's type; filled in by the caller after construction.", getter<bi_type_id>),
    {"inputs", "A copy of the mapping of input ports; code that reads it repeatedly should keep it."},
    {"outputs", "A copy of the mapping of output ports; code that reads it repeatedly should keep it."},
    {"states", "A copy of the mapping of continuous states; code that reads it repeatedly should keep it."},
    {"discrete_states", "A copy of the mapping of discrete states; code that reads it repeatedly should keep it."},
    {"params", "A copy of the mapping of parameters; code that reads it repeatedly should keep it."},
};

auto block_interface_getset = view_getset<interface_of, kBlockInterfaceGetters>();

// --- Plan methods -------------------------------------------------------------------

constexpr Signature<1> kBlockInterface = one_required("PyCompiledPlan.block_interface", "block_path");

// Takes the shared record and not just the plan, so the view can keep the record alive and read
// the table by index.
PyObject* block_interface(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  // A block_path that is not a str returns null, with the error from extract_str.
  if (!extract_str("block_path", args[0], path)) return nullptr;
  const SharedRecord& record = plan_record_of(self);
  const CompiledPlan& plan = record->plan;
  // When find reaches the end, its position equals the table size; the next line uses that
  // equality to detect an absent path.
  const std::size_t at = plan.block_interfaces.find(path).position();
  if (at == plan.block_interfaces.size()) Py_RETURN_NONE;
  return new_native(TypeId::BlockInterface,
                    BlockInterfaceView{record, at, std::string(block_program_path(plan, path))});
}

constexpr Signature<1> kOutputSources = one_required("PyCompiledPlan.output_sources", "block_path");

// Answers from the plan alone and builds no view, so the result does not depend on the object
// afterwards.
PyObject* output_sources(PyObject* self, const Bound<1>& args) {
  std::string_view path;
  if (!extract_str("block_path", args[0], path)) return nullptr;
  const CompiledPlan& plan = *shared_plan_of(self);
  auto it = plan.block_interfaces.find(path);
  // An unknown path gives None, not an empty dict.
  if (it == plan.block_interfaces.end()) Py_RETURN_NONE;
  // Keys come from the outputs map, and each value is a new str made from the entry's source by
  // name_of.
  return new_text_dict(it->second.get<"outputs">(),
                       [](const auto& e) { return new_str(name_of(e.template get<"source">())); });
}

}  // namespace

const ClassSpec port_spec_class{
    .id = TypeId::PortSpec, .name = "PyPortSpec",
    .doc = "A port spec visible to Python.",
    .define = [](TypeBuilder& t) {
      // Each PyPortSpec stores its own PortSpecView, made by to_py above.
      t.holds<PortSpecView>().getset(port_spec_getset.data()).repr(unary<port_spec_repr>);
    }};

const ClassSpec block_interface_class{
    .id = TypeId::BlockInterface, .name = "PyBlockInterface",
    .doc = "Block interface metadata visible to Python.",
    .define = [](TypeBuilder& t) {
      // Each PyBlockInterface stores a BlockInterfaceView, made only by block_interface.
      t.holds<BlockInterfaceView>().getset(block_interface_getset.data()).repr(unary<block_interface_repr>);
    }};

PyMethodDef block_interface_method() {
  // The "name($self, block_path)\n--\n\n" prefix follows CPython's text-signature convention,
  // which inspect reads as the signature.
  return fastcall_def<kBlockInterface, block_interface>(
      "block_interface($self, block_path)\n--\n\nA single block interface by block path, None if absent; the "
      "returned object has type_id filled with the block program's path.");
}

PyMethodDef output_sources_method() {
  // The Signature kOutputSources binds exactly one required argument before output_sources runs.
  return fastcall_def<kOutputSources, output_sources>(
      "output_sources($self, block_path)\n--\n\nThe output source classification by block path, values "
      "\"state\" or \"input\"; None when the block does not exist.");
}

}  // namespace kestavo::py
