// The view functions over a plan the compiler made (the other tests use
// hand-made records, including inconsistent ones).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/compile.hpp"
#include "plan/model_dimensions.hpp"
#include "plan/signal_mapping_view.hpp"
#include "plan/slice_plan_view.hpp"
#include "plan/variable_space_plan.hpp"
#include "testing/small_model.hpp"

namespace kestavo {
namespace {

CompiledPlan compiled_small_model() {
  SystemIr root = test::small_model();
  // A parameter with a default and a state with an initial value on Root.b.
  BlockIr& b = root.blocks.at("Root.b");
  PortDecl gain = test::port_decl("Root.b::g", SignalKind::Param, Dimension::vector(3));
  gain.default_value = JsonValue(2.5);
  gain.port.set_unit("1/s");
  b.params.emplace("g", std::move(gain));
  b.states.at("x").default_value = JsonValue(0.25);
  auto plan = compile_system_ir_inner(std::move(root));
  EXPECT_TRUE(plan.ok()) << plan.error().message();
  return std::move(plan).value();
}

// Inverts signal_to_port into a port-to-path map that the returned function holds by copy; a port
// with no path falls back to its debug text. If two paths name one port, the one iterated later
// overwrites the earlier.
PortPathOf paths_of(const CompiledPlan& plan) {
  std::map<PortId, std::string> paths;
  for (const auto& [path, port] : plan.signal_to_port) paths[port] = path;
  return [paths](PortId p) {
    auto it = paths.find(p);
    return it == paths.end() ? p.debug() : it->second;
  };
}

TEST(PlanViewsOnCompiledPlan, LayoutMappingsAndDimensions) {
  const CompiledPlan plan = compiled_small_model();
  ASSERT_TRUE(plan.layout);
  const VectorLayout& layout = *plan.layout;
  // x=1 is the state Root.b::x, p=3 comes from g's three elements, and u=1 and y=1 are the model's
  // scalar input and output; ModelDimensions::of must report the same counts.
  EXPECT_EQ(vector_layout_repr(layout), "VectorLayout(x=1, z=0, p=3, u=1, y=1)");
  EXPECT_EQ(model_dimensions_repr(ModelDimensions::of(layout)), "ModelDimensions(x=1, z=0, p=3, u=1, y=1)");
  const ResolvedSignalMapping params(layout.parameters, paths_of(plan));
  // The only parameter starts at offset 0 and keeps its vector(3) dimension.
  EXPECT_EQ(params.entries(), (std::vector<MappingEntry>{{"Root.b::g", 0, Dimension::vector(3)}}));
  const ResolvedSignalMapping inputs(layout.inputs, paths_of(plan));
  ASSERT_NE(inputs.find("Root::in"), nullptr);
  EXPECT_EQ(inputs.find("Root::in")->dim, Dimension::scalar());

  // The one state yields one manifold segment, ending at 1 in both the storage and the tangent
  // vectors.
  auto segments = build_manifold_segments_plan(layout);
  ASSERT_TRUE(segments.ok());
  ASSERT_EQ(segments->size(), 1u);
  EXPECT_EQ(paths_of(plan)((*segments)[0].port), "Root.b::x");
  EXPECT_EQ((*segments)[0].storage_end, 1u);
  EXPECT_EQ((*segments)[0].tangent_end, 1u);
}

TEST(PlanViewsOnCompiledPlan, VariableSpaces) {
  const CompiledPlan plan = compiled_small_model();
  ASSERT_TRUE(plan.execution_plan);
  // The parameter space is built from the execution plan's parameter slices plus the plan's port
  // metadata and defaults.
  auto p = build_variable_space_plan("p", plan.execution_plan->parameters_plan, plan.port_metadata,
                                     plan.param_defaults);
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_EQ(p->refs.size(), 1u);
  EXPECT_EQ(variable_ref_plan_repr(p->refs[0]), "VariableRefPlan(name='g', path='Root.b::g', kind='p', start=0, size=3)");
  // The JSON default comes back rendered as the text 2.5.
  EXPECT_EQ(p->refs[0].default_value, "2.5");
  EXPECT_EQ(p->refs[0].unit, "1/s");

  auto x = build_variable_space_plan("x", plan.execution_plan->continuous_states_plan, plan.port_metadata,
                                     plan.param_defaults);
  ASSERT_TRUE(x.ok()) << x.error().message();
  ASSERT_EQ(x->refs.size(), 1u);
  EXPECT_EQ(x->refs[0].name, "x");
  EXPECT_EQ(x->refs[0].default_value, "0.25");
  EXPECT_EQ(x->refs[0].manifold, "Euclidean");
  // A Euclidean state carries no representation.
  EXPECT_EQ(x->refs[0].representation, std::nullopt);

  // The small model declares no effects, so the effect space has no refs and a total size of 0.
  auto effects = build_effect_space_plan(plan.effect_layout);
  ASSERT_TRUE(effects.ok());
  EXPECT_EQ(variable_space_plan_repr(*effects), "VariableSpacePlan(kind='effects', refs=0, total_size=0)");
}

}  // namespace
}  // namespace kestavo
