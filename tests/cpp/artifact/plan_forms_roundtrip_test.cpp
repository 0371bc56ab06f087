// The forms of the plan records over what real compiles produce: each record
// reads back equal and writes again to the same bytes.

#include <gtest/gtest.h>

#include "artifact/effect_layout_cbor.hpp"
#include "artifact/id_containers.hpp"
#include "artifact/routing_cbor.hpp"
#include "artifact/schedule_cbor.hpp"
#include "artifact/slice_plan_cbor.hpp"
#include "artifact/vector_layout_cbor.hpp"
#include "compiler/compile.hpp"
#include "testing/small_model.hpp"

namespace kestavo {
namespace {

// Writes v with the codec into a fresh byte string.
template <class Codec, class V>
std::string encode(const V& v) {
  std::string out;
  CborWriter w(out);
  Codec::write(w, v);
  return out;
}

// Reads a whole document; on failure the error is reported through EXPECT and a default value is
// returned, so the caller's later checks still run.
template <class Codec>
typename Codec::value_type decode(const std::string& bytes) {
  CborReader r(bytes);
  auto v = Codec::read(r);
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().debug());
  // Trailing bytes would mean the codec read less than it wrote.
  EXPECT_EQ(r.remaining(), 0u);
  return v.ok() ? std::move(*v) : typename Codec::value_type{};
}

// Reads back equal (by `same`) and rewrites to the same bytes.
template <class Codec, class V, class Same>
void expect_round_trip(const V& v, Same&& same) {
  // Needs both checks: the value read must match the original, and writing it again must give
  // identical bytes, which shows the written form is stable.
  const std::string bytes = encode<Codec>(v);
  const auto back = decode<Codec>(bytes);
  EXPECT_TRUE(same(back, v));
  EXPECT_EQ(encode<Codec>(back), bytes);
}

template <class Codec, class V>
void expect_round_trip(const V& v) {
  // Falls back to the type's operator== when no comparison is given.
  expect_round_trip<Codec>(v, [](const V& a, const V& b) { return a == b; });
}

// The small model with its Jacobian query, an effect and a parameter.
SystemIr enriched_model() {
  // Adds an effect on Root.a routed to Root::heat and a parameter k, and makes output y the
  // product of k and the input, so the plan has effects and parameters to encode.
  SystemIr root = test::small_model();
  test::add_small_model_query(root);
  BlockIr& a = root.blocks.at("Root.a");
  a.effects.emplace("heat", test::signal_ref("Root.a::in", SignalKind::Input));
  a.effect_output_paths.emplace("heat", "Root::heat");
  test::add_small_decl(a.params, test::port_decl("Root.a::k", SignalKind::Param));
  a.output_exprs.at("y") = test::binary("mul", test::signal_ref("Root.a::k", SignalKind::Param),
                                           test::signal_ref("Root.a::in", SignalKind::Input));
  return root;
}

// Compares the counts, each node weight and each edge's ends by index, so the graph must come back
// with the same numbering.
bool same_graph(const BlockGraph& a, const BlockGraph& b) {
  if (a.node_count() != b.node_count() || a.edge_count() != b.edge_count()) return false;
  for (BlockGraph::Index i = 0; i < a.node_count(); ++i) {
    if (a.weight(i) != b.weight(i)) return false;
  }
  for (BlockGraph::Index e = 0; e < a.edge_count(); ++e) {
    if (a.edge_source(e) != b.edge_source(e) || a.edge_target(e) != b.edge_target(e)) return false;
  }
  return true;
}

bool same_schedule(const ExecutionSchedule& a, const ExecutionSchedule& b) {
  return a.order == b.order && a.position == b.position && same_graph(a.graph, b.graph) &&
         a.block_to_node == b.block_to_node && a.node_to_block == b.node_to_block;
}

TEST(PlanFormsRoundTrip, CompiledModels) {
  int with_effects = 0;
  // with_effects counts the models whose effect layout is non-empty; only the enriched model adds
  // an effect, which the final check requires.
  for (SystemIr model : {test::small_model(), enriched_model()}) {
    Result<CompiledPlan> compiled = compile_system_ir_inner(std::move(model));
    ASSERT_TRUE(compiled.ok());
    const CompiledPlan& plan = *compiled;
    // Any diagnostic fails the test, since both models are expected to compile without
    // diagnostics.
    for (const Diagnostic& d : plan.diagnostics) ADD_FAILURE() << d.code << ": " << d.message;
    ASSERT_TRUE(plan.routing && plan.schedule && plan.layout && plan.execution_plan);
    // Non-empty routes, edges and state layout keep the round trips below from passing on empty
    // values.
    EXPECT_GT(plan.routing->routes.size(), 0u);
    EXPECT_GT(plan.schedule->graph.edge_count(), 0u);
    EXPECT_GT(plan.layout->continuous_states.port_layout.size(), 0u);

    expect_round_trip<RecordCborCodec<Routing>>(*plan.routing);
    expect_round_trip<RecordCborCodec<ExecutionSchedule>>(*plan.schedule, same_schedule);
    expect_round_trip<RecordCborCodec<VectorLayout>>(*plan.layout);
    expect_round_trip<RecordCborCodec<EffectLayout>>(plan.effect_layout);
    if (!plan.effect_layout.effect_layout.empty()) ++with_effects;
    expect_round_trip<ExecutionOrderCborCodec>(plan.execution_order);
    expect_round_trip<SignalToPortCodec>(plan.signal_to_port);
    const ExecutionPlan& ep = *plan.execution_plan;
    for (const SlicePlan* sp : {&ep.continuous_states_plan, &ep.continuous_tangents_plan, &ep.discrete_states_plan,
                                &ep.parameters_plan, &ep.inputs_plan, &ep.outputs_plan}) {
      expect_round_trip<RecordCborCodec<SlicePlan>>(*sp);
    }
    expect_round_trip<NamedPortListCodec>(ep.input_port_ids);
    expect_round_trip<PortRouteListCodec>(ep.output_routes);
    for (const BlockContextRef ref : ep.contexts) {
      // owned() yields a BlockContext value whose two port lists are round-tripped.
      const BlockContext c = ref.owned();
      expect_round_trip<NamedPortListCodec>(c.input_routes);
      expect_round_trip<NamedPortListCodec>(c.output_ports);
    }
  }
  EXPECT_EQ(with_effects, 1);
}

}  // namespace
}  // namespace kestavo
