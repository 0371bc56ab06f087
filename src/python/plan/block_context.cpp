// PyBlockContext: one block's execution metadata, ports named by path.

#include "python/plan/block_context.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "plan/context_view.hpp"
#include "plan/execution_plan.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/plan_forms.hpp"
#include "python/plan/plan_view_values.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Reads its context in place from the shared, immutable plan; the port paths
// are the plan's index, built by the first view that needs it.
struct ContextView {
  SharedRecord record;
  std::size_t index;

  BlockContextRef context() const { return record->plan.execution_plan->contexts[index]; }
  const PortPathIndex& paths() const { return record->indexes.port_paths(); }
};

const ContextView& view_of(PyObject* self) { return record_of<ContextView>(self); }
BlockContextRef context_of(PyObject* self) { return view_of(self).context(); }

// Every getter names the fields it shows through the context's field list:
// a field's own getter converts it as the record's dict form would, the
// others reach it with get<"name"> (both checked at compile time).

// (name, port path) per entry.
template <FieldName Ports>
PyObject* get_port_pairs(PyObject* self) {
  const ContextView& v = view_of(self);
  const NamedPortRange ports = v.context().get<Ports>();
  const PortPathIndex& paths = v.paths();
  return new_list(ports.size(), [&](std::size_t i) {
    const NamedPortView port = ports[i];
    return new_str_pair(port.first, port_to_path_str(port.second, paths));
  });
}

// (port path, start, size, shape) per port whose path ends with "::" and the
// name of one of the slices; ports without such a slice are left out.
template <FieldName Ports, FieldName Slices>
PyObject* get_slice_paths(PyObject* self) {
  const ContextView& v = view_of(self);
  const BlockContextRef c = v.context();
  const NamedSliceRange slices = c.get<Slices>();
  const SliceNameIndex index(slices);
  const PortPathIndex& paths = v.paths();
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const NamedPortView port : c.get<Ports>()) {
    const std::string path = port_to_path_str(port.second, paths);
    const std::optional<std::size_t> at = index.match(path);
    if (!at) continue;
    const NamedSliceView slice = slices[*at];
    PyRef entry = PyRef::steal(new_slice_entry(path, slice.offset, slice.dim));
    if (!entry || PyList_Append(list.get(), entry.get()) < 0) return nullptr;
  }
  return list.release();
}

PyObject* get_param_slice_paths(PyObject* self) {
  const BlockContextRef c = context_of(self);
  const NamedSliceRange slices = c.get<"param_slices">();
  const std::string_view block_path = c.get<"block_path">();
  return new_list(slices.size(), [&](std::size_t i) {
    const NamedSliceView s = slices[i];
    return new_slice_entry(member_path(block_path, s.name), s.offset, s.dim);
  });
}

// Slices convert as (name, start, size, shape) each, the output sources as
// a new dict of output name to 'state' or 'input'.
constexpr ViewGetter kContextGetters[] = {
    {"block_path", "The block's path."},
    own_getter("input_routes", "(input name, path of the port feeding it) per input.",
               getter<get_port_pairs<"input_routes">>),
    own_getter("output_ports", "(output name, output port path) per output.", getter<get_port_pairs<"output_ports">>),
    {"state_slices", "(state name, start, size, shape) per state, in the continuous-state vector."},
    own_getter("state_slice_paths", "(state port path, start, size, shape) per state port with a matching slice.",
               getter<get_slice_paths<"state_port_ids", "state_slices">>),
    {"discrete_state_slices", "(discrete state name, start, size, shape) per discrete state."},
    own_getter("discrete_state_slice_paths",
               "(discrete state port path, start, size, shape) per discrete state port with a matching slice.",
               getter<get_slice_paths<"dstate_port_ids", "discrete_state_slices">>),
    {"param_slices", "(parameter name, start, size, shape) per parameter."},
    own_getter("param_slice_paths", "(block path '::' parameter name, start, size, shape) per parameter.",
               getter<get_param_slice_paths>),
    own_getter("state_port_paths", "(state name, state port path) per state.",
               getter<get_port_pairs<"state_port_ids">>),
    own_getter("dstate_port_paths", "(discrete state name, port path) per discrete state.",
               getter<get_port_pairs<"dstate_port_ids">>),
    {"output_sources", "A new dict: output name to 'state' or 'input'."},
};

auto context_getset = view_getset<context_of, kContextGetters>();

}  // namespace

const ClassSpec block_context_class{
    .id = TypeId::BlockContext, .name = "PyBlockContext",
    .doc = "The execution metadata of one block of a compiled plan, ports named by path.",
    .define = [](TypeBuilder& t) { t.holds<ContextView>().getset(context_getset.data()); }};

PyObject* compiled_plan_contexts(PyObject* plan) {
  const SharedRecord& record = plan_record_of(plan);
  if (!record->plan.execution_plan) return PyList_New(0);
  const std::size_t count = record->plan.execution_plan->contexts.size();
  return new_list(count, [&](std::size_t i) {
    return new_native(TypeId::BlockContext, ContextView{record, i});
  });
}

}  // namespace kestavo::py
