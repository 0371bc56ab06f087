/*
 * Checks that JacobianPlan equality covers the request, the expression and every part of the leaf
 * inputs, changing one at a time on a full plan.
 */
#include "plan/jacobian_plan.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "artifact/jacobian_plan_record.hpp"
#include "testing/record_equality.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

JacobianPlan full_plan() {
  JacobianPlan p;
  p.request = test::full_jacobian();
  // The expression multiplies a literal 2.0 by an input signal, so replacing it with the bare
  // literal changes only the expression.
  p.expression = test::binary("mul", test::scalar_literal(2.0),
                                 test::signal_ref("Root.sub.plant::u", SignalKind::Input));
  // Three path and name pairs, one with an empty name, so the edits can change a name, a path or
  // the number of pairs alone.
  p.leaf_inputs = {{"Root.sub.plant::u", "wrt"}, {"Root.sub.plant::x", ""}, {"Root.sub.w::y", "leaf_2"}};
  return p;
}

TEST(JacobianPlan, EqualityComparesEveryField) {
  test::expect_each_field_compared<JacobianPlan>(
      full_plan(), {
                       {"request wrt_path", [](auto& p) { p.request.wrt_path = "Root.sub.plant::v"; }},
                       {"request output_representation", [](auto& p) { p.request.output_representation.reset(); }},
                       {"expression", [](auto& p) { p.expression = test::scalar_literal(2.0); }},
                       {"leaf_inputs name", [](auto& p) { p.leaf_inputs[2].second = "leaf_1"; }},
                       {"leaf_inputs path", [](auto& p) { p.leaf_inputs[0].first = "Root.sub.plant::v"; }},
                       {"leaf_inputs count", [](auto& p) { p.leaf_inputs.pop_back(); }},
                   });
}

}  // namespace
}  // namespace kestavo
