// PyJacobianPlan: one prepared Jacobian query, flat and path-named.

#include "python/plan/jacobian_plan.hpp"

#include <optional>
#include <string>

#include "plan/jacobian_plan.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/conversions.hpp"
#include "python/plan/expr_node.hpp"
#include "python/plan/plan_view_values.hpp"

namespace kestavo::py {

namespace {

// Reads the shared, immutable plan in place.
struct JacobianView {
  SharedPlan plan;
  const JacobianPlan* jacobian;
};

const JacobianPlan& plan_of(PyObject* self) { return *record_of<JacobianView>(self).jacobian; }
const JacobianRequestIr& request_of(PyObject* self) { return plan_of(self).request; }

template <std::string JacobianRequestIr::*Field>
PyObject* get_text(PyObject* self) {
  return new_str(request_of(self).*Field);
}

template <Dimension JacobianRequestIr::*Field>
PyObject* get_shape(PyObject* self) {
  return new_dim_list(request_of(self).*Field);
}

template <Manifold JacobianRequestIr::*Field>
PyObject* get_manifold(PyObject* self) {
  return new_str(to_string(request_of(self).*Field));
}

template <std::optional<SO3Representation> JacobianRequestIr::*Field>
PyObject* get_representation(PyObject* self) {
  const auto& representation = request_of(self).*Field;
  if (!representation) Py_RETURN_NONE;
  return new_str(to_string(*representation));
}

PyObject* get_expression(PyObject* self) { return new_py_expr_node(plan_of(self).expression); }

PyObject* get_leaf_inputs(PyObject* self) {
  const auto& leaves = plan_of(self).leaf_inputs;
  return new_list(leaves.size(), [&](std::size_t i) { return new_str_pair(leaves[i].first, leaves[i].second); });
}

PyGetSetDef jacobian_getset[] = {
    {"name", getter<get_text<&JacobianRequestIr::name>>, nullptr, "The name of the query.", nullptr},
    {"block_path", getter<get_text<&JacobianRequestIr::block_path>>, nullptr,
     "The path of the query's Jacobian block.", nullptr},
    {"result_path", getter<get_text<&JacobianRequestIr::result_path>>, nullptr,
     "The path of the output port where the Jacobian appears.", nullptr},
    {"output_path", getter<get_text<&JacobianRequestIr::output_path>>, nullptr,
     "The path of the signal being differentiated.", nullptr},
    {"wrt_path", getter<get_text<&JacobianRequestIr::wrt_path>>, nullptr,
     "The path of the signal it is differentiated with respect to.", nullptr},
    {"output_shape", getter<get_shape<&JacobianRequestIr::output_dim>>, nullptr,
     "The declared shape of the output signal, as a list.", nullptr},
    {"wrt_shape", getter<get_shape<&JacobianRequestIr::wrt_dim>>, nullptr,
     "The declared shape of the other signal, as a list.", nullptr},
    {"output_manifold", getter<get_manifold<&JacobianRequestIr::output_manifold>>, nullptr,
     "The output's manifold: 'Euclidean' or 'SO3'.", nullptr},
    {"wrt_manifold", getter<get_manifold<&JacobianRequestIr::wrt_manifold>>, nullptr,
     "The other signal's manifold: 'Euclidean' or 'SO3'.", nullptr},
    {"output_representation", getter<get_representation<&JacobianRequestIr::output_representation>>, nullptr,
     "'Quaternion' or 'RotationMatrix' for an SO3 output, else None.", nullptr},
    {"wrt_representation", getter<get_representation<&JacobianRequestIr::wrt_representation>>, nullptr,
     "'Quaternion' or 'RotationMatrix' for an SO3 signal, else None.", nullptr},
    {"expression", getter<get_expression>, nullptr, "The output over leaf signals, as a new PyExprNode.",
     nullptr},
    {"leaf_inputs", getter<get_leaf_inputs>, nullptr, "One (path, name) pair per leaf signal.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const ClassSpec jacobian_plan_class{TypeId::JacobianPlan, "PyJacobianPlan",
                                    "One Jacobian query of a compiled plan, with its output expanded over leaf "
                                    "signals.",
                                    [](TypeBuilder& t) { t.holds<JacobianView>().getset(jacobian_getset); }};

PyObject* compiled_plan_jacobian_plans(PyObject* plan) {
  const SharedPlan& shared = shared_plan_of(plan);
  const auto& plans = shared->jacobian_plans;
  return new_list(plans.size(),
                  [&](std::size_t i) { return new_native(TypeId::JacobianPlan, JacobianView{shared, &plans[i]}); });
}

}  // namespace kestavo::py
