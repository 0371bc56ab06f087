#include "plan/jacobian_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

JacobianPlan full_plan() {
  JacobianPlan p;
  p.request = test::full_jacobian();
  p.expression = test::binary("mul", test::scalar_literal(2.0),
                                 test::signal_ref("Root.sub.plant::u", SignalKind::Input));
  p.leaf_inputs = {{"Root.sub.plant::u", "wrt"}, {"Root.sub.plant::x", ""}, {"Root.sub.w::y", "leaf_2"}};
  return p;
}

TEST(JacobianPlan, EqualityComparesEveryField) {
  EXPECT_EQ(full_plan(), full_plan());
  const std::vector<std::function<void(JacobianPlan&)>> edits = {
      [](JacobianPlan& p) { p.request.wrt_path = "Root.sub.plant::v"; },
      [](JacobianPlan& p) { p.request.output_representation.reset(); },
      [](JacobianPlan& p) { p.expression = test::scalar_literal(2.0); },
      [](JacobianPlan& p) { p.leaf_inputs[2].second = "leaf_1"; },
      [](JacobianPlan& p) { p.leaf_inputs[0].first = "Root.sub.plant::v"; },
      [](JacobianPlan& p) { p.leaf_inputs.pop_back(); },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    JacobianPlan changed = full_plan();
    edits[i](changed);
    EXPECT_NE(changed, full_plan());
  }
}

}  // namespace
}  // namespace kestavo
