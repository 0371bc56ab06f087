#include "python/plan/resources.hpp"

#include <tuple>

#include "codec/record.hpp"
#include "plan/resource_view.hpp"
#include "plan/view_record.hpp"
#include "python/convert.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/record_form.hpp"

namespace kestavo {

// A resource's payload as the plan's dict shows it, keys in this order.
template <>
struct RecordFields<ResourceView> {
  static constexpr auto fields = std::tuple{
      field<NotEncoded>("kind", &ResourceView::kind),
      field<NotEncoded>("path", &ResourceView::path),
      field<NotEncoded>("name", &ResourceView::name),
      field<NotEncoded>("data", &ResourceView::data),
      field<NotEncoded>("grid_points", &ResourceView::grid_points),
      field<NotEncoded>("values", &ResourceView::values),
      field<NotEncoded>("method", &ResourceView::method),
      field<NotEncoded>("n_out", &ResourceView::n_out),
      field<NotEncoded>("output_shape", &ResourceView::output_shape),
  };
};

}  // namespace kestavo

namespace kestavo::py {

// A payload member or a shape the resource does not have is None.
PyObject* to_py(const JsonValue* value, DictContext& ctx) { return value ? to_py(*value, ctx) : Py_NewRef(Py_None); }
PyObject* to_py(const Dimension* dim, DictContext& ctx) { return dim ? to_py(*dim, ctx) : Py_NewRef(Py_None); }

template <>
struct PyForm<ResourceView> {};

PyObject* plan_resources(PyObject* compiled_plan) {
  return new_text_dict(shared_plan_of(compiled_plan)->resources,
                       [](const ResourceIr& resource) { return record_to_py(resource_view(resource)); });
}

}  // namespace kestavo::py
