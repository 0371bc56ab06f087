// PyRouting: the plan's resolved connection table, sink path to source path.

#include "python/plan/routing.hpp"

#include <string>
#include <string_view>

#include "plan/routing_view.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/plan_view_values.hpp"

namespace kestavo::py {

namespace {

// The routes are read in place from the shared, immutable plan; the port
// paths and the sink lookup are the plan's indexes, built by the first view
// that needs them.
struct RoutingView {
  // The routing, the port path index and the sink lookup are all reached through this record on
  // each call.
  SharedRecord record;

  // Dereferenced without a check, because compiled_plan_routing makes a view only when the plan
  // has routing.
  const Routing& routing() const { return *record->plan.routing; }
  const PortPathIndex& paths() const { return record->indexes.port_paths(); }
};

const RoutingView& view_of(PyObject* self) { return record_of<RoutingView>(self); }

// The sink's port, or nothing for a path the plan does not know.
const PortId* find_sink(const RoutingView& v, std::string_view sink) {
  // Paths resolve through the record's ports_by_path index. A null result means the path is
  // unknown, which callers keep apart from a known sink with no route.
  const PortByPath& sinks = v.record->indexes.ports_by_path();
  auto it = sinks.find(sink);
  return it == sinks.end() ? nullptr : &it->second;
}

constexpr Signature<1> kGetSource = one_required("PyRouting.get_source", "sink");
constexpr Signature<1> kHasSource = one_required("PyRouting.has_source", "sink");
constexpr Signature<1> kResolveSource = one_required("PyRouting.resolve_source", "sink");

// Follows one route step only. Both an unknown sink and an unrouted sink give None.
PyObject* get_source(PyObject* self, const Bound<1>& args) {
  std::string_view sink;
  if (!extract_str("sink", args[0], sink)) return nullptr;
  const RoutingView& v = view_of(self);
  const PortId* port = find_sink(v, sink);
  if (!port) Py_RETURN_NONE;
  auto source = routed_source(v.routing(), *port);
  if (!source) Py_RETURN_NONE;
  return new_str(port_to_path_str(*source, v.paths()));
}

PyObject* has_source(PyObject* self, const Bound<1>& args) {
  std::string_view sink;
  if (!extract_str("sink", args[0], sink)) return nullptr;
  const RoutingView& v = view_of(self);
  const PortId* port = find_sink(v, sink);
  // False both for an unknown path and for a known sink with no route.
  return PyBool_FromLong(port && routed_source(v.routing(), *port) ? 1 : 0);
}

// Unlike get_source, this follows the chain to its end. An unrouted known sink resolves to itself,
// and a refused chain is raised as ValueError through raise_plan_query_error.
PyObject* resolve_source(PyObject* self, const Bound<1>& args) {
  std::string_view sink;
  if (!extract_str("sink", args[0], sink)) return nullptr;
  const RoutingView& v = view_of(self);
  const PortId* port = find_sink(v, sink);
  if (!port) Py_RETURN_NONE;
  auto end = resolve_routed_source(v.routing(), *port, sink);
  if (!end.ok()) return raise_plan_query_error(end.error());
  return new_str(port_to_path_str(*end, v.paths()));
}

PyObject* dump(PyObject* self) {
  const RoutingView& v = view_of(self);
  const PortPathIndex& paths = v.paths();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // The flag carries a failure out of the for_each callback, which cannot stop the walk. Once it
  // is false, the remaining routes are skipped, and the partly filled dict is dropped on return.
  bool ok = true;
  // Ascending sink slot index.
  v.routing().routes.for_each([&](PortId sink, PortId source) {
    if (!ok) return;
    PyRef key = PyRef::steal(new_str(port_to_path_str(sink, paths)));
    // The value is made only when the key was, so a failure at either step leaves value null and
    // the flag false.
    PyRef value = key ? PyRef::steal(new_str(port_to_path_str(source, paths))) : PyRef();
    ok = value && PyDict_SetItem(dict.get(), key.get(), value.get()) == 0;
  });
  if (!ok) return nullptr;
  return dict.release();
}

// Counts routes, not known ports, so a routing with no connections has length zero.
Py_ssize_t routing_length(PyObject* self) {
  return static_cast<Py_ssize_t>(view_of(self).routing().routes.size());
}

// An empty routing is falsy, even though the plan getter still returned a view for it.
int routing_bool(PyObject* self) { return view_of(self).routing().routes.empty() ? 0 : 1; }

PyObject* routing_repr(PyObject* self) {
  return new_str("Routing(routes=" + std::to_string(view_of(self).routing().routes.size()) + ")");
}

PyMethodDef routing_methods[] = {
    fastcall_def<kGetSource, get_source>(
        "get_source($self, sink)\n--\n\nThe path of the port the sink is routed to (one step), or None for an "
        "unrouted or unknown sink."),
    fastcall_def<kHasSource, has_source>(
        "has_source($self, sink)\n--\n\nWhether the sink has a route; False for an unknown path."),
    fastcall_def<kResolveSource, resolve_source>(
        "resolve_source($self, sink)\n--\n\nThe path at the end of the sink's route chain (the sink itself when "
        "unrouted), or None for an unknown path. ValueError when the chain comes back to a port."),
    noargs_def<dump>("dump", "dump($self)\n--\n\nA new dict of every route, sink path to source path, in sink "
                             "slot order."),
    {},
};

}  // namespace

const ClassSpec routing_class{
    .id = TypeId::Routing, .name = "PyRouting",
    .doc = "The resolved connections of a compiled plan: sink port path to source port path.",
    .define = [](TypeBuilder& t) {
      t.holds<RoutingView>()
          .methods(routing_methods)
          .slot<int_slot<routing_length>>(Py_mp_length)
          .slot<int_slot<routing_bool>>(Py_nb_bool)
          .repr(unary<routing_repr>);
    }};

PyObject* compiled_plan_routing(PyObject* plan) {
  const SharedRecord& record = plan_record_of(plan);
  // A plan without routing yields None instead of a view, which keeps RoutingView::routing() from
  // dereferencing null.
  if (!record->plan.routing) Py_RETURN_NONE;
  return new_native(TypeId::Routing, RoutingView{record});
}

}  // namespace kestavo::py
