// The record forms over the records of real compiles: each one reads back
// equal and writes back to the same bytes.

#include <gtest/gtest.h>

#include <string>

#include "artifact/block_program_cbor.hpp"
#include "artifact/execution_plan_cbor.hpp"
#include "artifact/execution_slices_cbor.hpp"
#include "artifact/jacobian_plan_cbor.hpp"
#include "artifact/port_metadata.hpp"
#include "compiler/compile.hpp"
#include "ir/block_interface.hpp"
#include "ir/resource_cbor.hpp"
#include "plan/diagnostic_cbor.hpp"
#include "testing/cbor_form_test_util.hpp"
#include "testing/hierarchical_model.hpp"
#include "testing/small_model.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using namespace test;

// A model whose compile stops at validation.
SystemIr invalid_model() {
  // Starts from the small model with every kind of part, so the broken copy differs from a valid
  // compile by one connection.
  SystemIr root = small_model_with_everything();
  // The added connection starts at Root.nowhere::y; the round-trip test counts on this model
  // giving diagnostics instead of an execution plan.
  root.connections.push_back({"Root.nowhere::y", "Root.b::v"});
  return root;
}

// Writes `value` with Codec, reads it back, and writes the result again.
template <class Codec, class T>
void expect_round_trip(const T& value, const char* what) {
  // The second write is compared as hex with the first, so the test also fails if reading drops or
  // changes bytes that operator== alone would not reveal.
  const std::string bytes = write_hex([&](CborWriter& w) { Codec::write(w, value); });
  const T back = read_value(bytes, [](CborReader& r) { return Codec::read(r); });
  EXPECT_TRUE(back == value) << what;
  EXPECT_EQ(write_hex([&](CborWriter& w) { Codec::write(w, back); }), bytes) << what;
}

TEST(CompiledRecordsCbor, RealPlansRoundTrip) {
  const SystemIr models[] = {small_model_with_everything(), test::hierarchical_model(), invalid_model()};
  int with_execution_plan = 0;
  int with_diagnostics = 0;
  for (const SystemIr& model : models) {
    Result<CompiledPlan> compiled = compile_system_ir_inner(model);
    // Even the model that fails validation must compile to an ok Result: its problems arrive
    // inside the plan as diagnostics, not as an error.
    ASSERT_TRUE(compiled.ok()) << compiled.error().message();
    const CompiledPlan& plan = *compiled;
    // A compile that stops at validation gives a plan of diagnostics only.
    with_execution_plan += plan.execution_plan ? 1 : 0;
    with_diagnostics += plan.diagnostics.empty() ? 0 : 1;
    // execution_plan is optional, so it is round-tripped only when present; the other parts are
    // round-tripped for all three models, empty or not.
    if (plan.execution_plan) expect_round_trip<RecordCborCodec<ExecutionPlan>>(*plan.execution_plan, "execution_plan");
    expect_round_trip<RecordCborCodec<ExecutionSlices>>(plan.execution_slices, "execution_slices");
    expect_round_trip<JacobianPlansCborCodec>(plan.jacobian_plans, "jacobian_plans");
    expect_round_trip<PortMetadataCborCodec>(plan.port_metadata, "port_metadata");
    expect_round_trip<DefaultValuesCborCodec>(plan.param_defaults, "param_defaults");
    expect_round_trip<DefaultValuesCborCodec>(plan.state_defaults, "state_defaults");
    expect_round_trip<DefaultValuesCborCodec>(plan.discrete_state_defaults, "discrete_state_defaults");
    expect_round_trip<BlockInterfacesCborCodec>(plan.block_interfaces, "block_interfaces");
    expect_round_trip<BlockProgramsCborCodec>(plan.block_programs, "block_programs");
    expect_round_trip<ResourcesCborCodec>(plan.resources, "resources");
    expect_round_trip<DiagnosticsCborCodec>(plan.diagnostics, "diagnostics");
  }
  // These counts make sure the loop really covers a plan with an execution plan and a plan with a
  // non-empty diagnostics list.
  EXPECT_GE(with_execution_plan, 1);
  EXPECT_GE(with_diagnostics, 1);
}

// Guards the round-trip test against passing on empty containers: each part checked here must hold
// at least one element for the small model.
TEST(CompiledRecordsCbor, EveryPartOfTheSmallPlanHoldsSomething) {
  Result<CompiledPlan> compiled = compile_system_ir_inner(small_model_with_everything());
  ASSERT_TRUE(compiled.ok());
  EXPECT_FALSE(compiled->jacobian_plans.empty());
  EXPECT_FALSE(compiled->resources.empty());
  EXPECT_FALSE(compiled->execution_slices.full.blocks.empty());
  EXPECT_FALSE(compiled->block_programs.empty());
  ASSERT_TRUE(compiled->execution_plan.has_value());
  EXPECT_FALSE(compiled->execution_plan->contexts.empty());
}

}  // namespace
}  // namespace kestavo
