// PyJacobianPlan: one prepared Jacobian query, flat and path-named.

#include "python/plan/jacobian_plan.hpp"


#include "ir/system_ir_record.hpp"
#include "plan/jacobian_plan.hpp"
#include "python/call.hpp"
#include "python/convert.hpp"
#include "python/native.hpp"
#include "python/plan/compiled_plan.hpp"
#include "python/plan/expr_node.hpp"
#include "python/plan/plan_view_values.hpp"
#include "python/authoring/description_forms.hpp"
#include "python/record_form.hpp"

namespace kestavo::py {

namespace {

// Reads the shared, immutable plan in place.
struct JacobianView {
  // Keeps the plan alive, and with it the query that `jacobian` points into.
  SharedPlan plan;
  const JacobianPlan* jacobian;
};

const JacobianPlan& plan_of(PyObject* self) { return *record_of<JacobianView>(self).jacobian; }
// The table getters read from the request; the expression and leaf_inputs getters read the plan
// itself.
const JacobianRequestIr& request_of(PyObject* self) { return plan_of(self).request; }

PyObject* get_expression(PyObject* self) { return new_py_expr_node(plan_of(self).expression); }

// One pair per leaf, in the plan's order, built by new_str_pair from the path and the name.
PyObject* get_leaf_inputs(PyObject* self) {
  const auto& leaves = plan_of(self).leaf_inputs;
  return new_list(leaves.size(), [&](std::size_t i) { return new_str_pair(leaves[i].first, leaves[i].second); });
}

// The request's fields as they stand in the plan, shapes under the names
// the runtime reads.
constexpr ViewGetter kJacobianGetters[] = {
    {"name", "The name of the query."},
    {"block_path", "The path of the query's Jacobian block."},
    {"result_path", "The path of the output port where the Jacobian appears."},
    {"output_path", "The path of the signal being differentiated."},
    {"wrt_path", "The path of the signal it is differentiated with respect to."},
    {"output_shape", "The declared shape of the output signal, as a list.", "output_dim"},
    {"wrt_shape", "The declared shape of the other signal, as a list.", "wrt_dim"},
    {"output_manifold", "The output's manifold: 'Euclidean' or 'SO3'."},
    {"wrt_manifold", "The other signal's manifold: 'Euclidean' or 'SO3'."},
    {"output_representation", "'Quaternion' or 'RotationMatrix' for an SO3 output, else None."},
    {"wrt_representation", "'Quaternion' or 'RotationMatrix' for an SO3 signal, else None."},
    own_getter("expression", "The output over leaf signals, as a new PyExprNode.", getter<get_expression>),
    own_getter("leaf_inputs", "One (path, name) pair per leaf signal.", getter<get_leaf_inputs>),
};

// A third field in a getter names the request field read when it differs from the Python name; for
// example, output_shape reads output_dim. own_getter entries use their own functions.
auto jacobian_getset = view_getset<request_of, kJacobianGetters>();

}  // namespace

const ClassSpec jacobian_plan_class{
    .id = TypeId::JacobianPlan, .name = "PyJacobianPlan",
    .doc = "One Jacobian query of a compiled plan, with its output expanded over leaf signals.",
    .define = [](TypeBuilder& t) { t.holds<JacobianView>().getset(jacobian_getset.data()); }};

// A new list on every access: one view per Jacobian query, in the plan's order, each sharing the
// plan.
PyObject* compiled_plan_jacobian_plans(PyObject* plan) {
  const SharedPlan& shared = shared_plan_of(plan);
  const auto& plans = shared->jacobian_plans;
  return new_list(plans.size(),
                  [&](std::size_t i) { return new_native(TypeId::JacobianPlan, JacobianView{shared, &plans[i]}); });
}

}  // namespace kestavo::py
