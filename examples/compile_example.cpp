// Builds a small model in C++, compiles it and prints what the compile
// produced; then compiles a broken copy and prints the plan that carries
// only its diagnostics.
//
//   Root::ref -> ctrl.r      ctrl: u = k * (r - y), parameter k = 2
//   plant.y   -> ctrl.y      plant: state x, dx/dt = u - x, output y = x
//   ctrl.u    -> plant.u
//   plant.y   -> Root::y
//   Jacobian "gain": d ctrl.u / d Root::ref, declared in Root.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/compile.hpp"
#include "ir/expr.hpp"
#include "ir/system_ir.hpp"
#include "model/path.hpp"

using namespace kestavo;

namespace {

// Port paths come from make_port_path, so they match the strings used in the connections below.
// Only state ports get a manifold (Euclidean); the dimension is left at its default.
PortDecl decl(const std::string& block, const char* name, SignalKind kind) {
  PortDecl d;
  d.port.name = name;
  d.port.path = make_port_path(block, name);
  d.kind = kind;
  if (kind == SignalKind::State) d.manifold = Manifold::Euclidean;
  return d;
}

// Copies name, path, kind and dimension from the declaration, so the signal node matches the port
// it refers to.
ExprNode ref(const PortDecl& d) {
  ExprNode::Signal s;
  s.name = d.port.name;
  s.path = d.port.path;
  s.signal_kind = d.kind;
  s.dim = d.port.dim;
  return ExprNode(std::move(s));
}

ExprNode op(const char* name, ExprNode a, ExprNode b) {
  ExprNode::Expr e;
  e.op = name;
  e.args.push_back(std::move(a));
  e.args.push_back(std::move(b));
  return ExprNode(std::move(e));
}

PortIr root_port(const char* name, SignalKind kind) {
  PortIr p;
  p.port.name = name;
  p.port.path = make_port_path("Root", name);
  p.signal_kind = kind;
  return p;
}

SystemIr build_model() {
  SystemIr root;
  root.name = "servo";
  root.system_inputs.push_back(root_port("ref", SignalKind::SystemInput));
  root.system_outputs.push_back(root_port("y", SignalKind::SystemOutput));

  BlockIr ctrl;
  ctrl.name = "ctrl";
  ctrl.type_id = "Controller";
  PortDecl r = decl("Root.ctrl", "r", SignalKind::Input);
  PortDecl y = decl("Root.ctrl", "y", SignalKind::Input);
  PortDecl k = decl("Root.ctrl", "k", SignalKind::Param);
  // k = 2 from the model sketch.
  k.default_value = JsonValue(2.0);
  // The expression takes copies of r, y and k through ref before the three declarations are moved
  // into the block's maps. Moving them first would leave ref reading moved-from strings.
  ctrl.output_exprs.emplace("u", op("mul", ref(k), op("sub", ref(r), ref(y))));
  ctrl.outputs.emplace("u", decl("Root.ctrl", "u", SignalKind::Output));
  ctrl.inputs.emplace("r", std::move(r));
  ctrl.inputs.emplace("y", std::move(y));
  ctrl.params.emplace("k", std::move(k));
  root.blocks.emplace("Root.ctrl", std::move(ctrl));

  BlockIr plant;
  plant.name = "plant";
  plant.type_id = "Plant";
  PortDecl u = decl("Root.plant", "u", SignalKind::Input);
  PortDecl x = decl("Root.plant", "x", SignalKind::State);
  // Initial value of the state x.
  x.default_value = JsonValue(0.5);
  plant.output_exprs.emplace("y", ref(x));
  // Dynamics are keyed by the state's full path (Root.plant::x), while outputs, inputs and states
  // are keyed by the bare port name.
  plant.dynamics.emplace(x.port.path, op("sub", ref(u), ref(x)));
  plant.outputs.emplace("y", decl("Root.plant", "y", SignalKind::Output));
  plant.inputs.emplace("u", std::move(u));
  plant.states.emplace("x", std::move(x));
  root.blocks.emplace("Root.plant", std::move(plant));

  // The synthetic block the builder makes for a Jacobian query.
  JacobianRequestIr request;
  // The request names the value being differentiated (output_path) and the value it is
  // differentiated with respect to (wrt_path). result_path is the block's only port, declared
  // below.
  request.name = "gain";
  request.scope_path = "Root";
  request.block_path = "Root.gain";
  request.result_path = "Root.gain::value";
  request.output_path = "Root.ctrl::u";
  request.wrt_path = "Root::ref";
  BlockIr jacobian;
  jacobian.name = "gain";
  jacobian.type_id = "Jacobian";
  jacobian.outputs.emplace("value", decl("Root.gain", "value", SignalKind::Output));
  jacobian.jacobian = std::move(request);
  root.blocks.emplace("Root.gain", std::move(jacobian));

  // Each pair is source then destination, as in the sketch; plant.y feeds both ctrl.y and Root::y.
  root.connections.push_back({"Root::ref", "Root.ctrl::r"});
  root.connections.push_back({"Root.plant::y", "Root.ctrl::y"});
  root.connections.push_back({"Root.ctrl::u", "Root.plant::u"});
  root.connections.push_back({"Root.plant::y", "Root::y"});
  return root;
}

// Wraps the names in braces, separated by ", ". The separator is added once anything follows the
// opening brace, so {"a", "b"} becomes "{a, b}" and an empty range gives "{}".
template <class Names>
std::string joined(const Names& names) {
  std::string out = "{";
  for (const std::string_view name : names) {
    if (out.size() > 1) out += ", ";
    out += name;
  }
  return out + "}";
}

// Prints one line per block: its path, then every list-valued field that is not empty, as
// label=set.
void print_slice(const char* name, const ExecutionSlice& slice) {
  using Layout = PackedLayout<BlockExecutionSlice>;
  std::printf("  %s:%s\n", name, slice.blocks.empty() ? " (no blocks)" : "");
  for (const BlockSliceRef block : slice.blocks) {
    const std::string path(block.get<"block_path">());
    std::printf("    %s", path.c_str());
    // Each set by its field's name; the input routes are labelled "inputs".
    Layout::all([&](auto set) {
      // Fields that are not lists are filtered out at compile time, so block.field<set>() is only
      // instantiated for lists.
      if constexpr (Layout::kList<set>) {
        const auto names = block.field<set>();
        // The input_routes field is printed as "inputs"; every other field is printed under its
        // declared name from the record layout.
        const std::string label = set == field_of<BlockExecutionSlice, "input_routes">
                                      ? "inputs"
                                      : std::string(RecordLayout<BlockExecutionSlice>::specs[set].name);
        if (!names.empty()) std::printf(" %s=%s", label.c_str(), joined(names).c_str());
      }
      return true;
    });
    std::printf("\n");
  }
}

void print_diagnostics(const std::vector<Diagnostic>& diagnostics) {
  std::printf("diagnostics: %zu\n", diagnostics.size());
  for (const Diagnostic& d : diagnostics) {
    std::printf("  [%s] %s: %s", to_string(d.level), d.code.c_str(), d.message.c_str());
    if (d.location) std::printf(" (at %s)", d.location->c_str());
    std::printf("\n");
  }
}

// Dereferences execution_plan and layout without checking them. It is only called on the plan of
// the well-formed model, never on the refused copy, which may lack both.
void print_plan(const CompiledPlan& plan) {
  std::printf("execution order:");
  for (const BlockContextRef context : plan.execution_plan->contexts) {
    const std::string_view path = context.get<"block_path">();
    std::printf(" %.*s", static_cast<int>(path.size()), path.data());
  }
  std::printf("\n");

  const VectorLayout& layout = *plan.layout;
  // The totals are cast to unsigned long long to match %llu whatever their declared type.
  std::printf("layout sizes: continuous_states=%llu tangents=%llu discrete_states=%llu parameters=%llu "
              "inputs=%llu outputs=%llu effects=%llu\n",
              static_cast<unsigned long long>(layout.continuous_states.total_size),
              static_cast<unsigned long long>(layout.continuous_tangents.total_size),
              static_cast<unsigned long long>(layout.discrete_states.total_size),
              static_cast<unsigned long long>(layout.parameters.total_size),
              static_cast<unsigned long long>(layout.inputs.total_size),
              static_cast<unsigned long long>(layout.outputs.total_size),
              static_cast<unsigned long long>(plan.effect_layout.total_size));

  std::printf("execution slices:\n");
  const ExecutionSlices& s = plan.execution_slices;
  print_slice("full", s.full);
  print_slice("continuous", s.continuous);
  print_slice("dynamics", s.dynamics);
  print_slice("transition", s.transition);
  print_slice("constraint", s.constraint);
  print_slice("observation", s.observation);

  std::printf("jacobian plans: %zu\n", plan.jacobian_plans.size());
  for (const JacobianPlan& jacobian : plan.jacobian_plans) {
    std::printf("  %s: d %s / d %s\n", jacobian.request.block_path.c_str(), jacobian.request.output_path.c_str(),
                jacobian.request.wrt_path.c_str());
    for (const auto& [leaf, input] : jacobian.leaf_inputs) {
      // A leaf with an empty input string is printed as "(no input)".
      std::printf("    leaf %s -> %s\n", leaf.c_str(), input.empty() ? "(no input)" : input.c_str());
    }
  }
  print_diagnostics(plan.diagnostics);
}

}  // namespace

int main() {
  const SystemIr model = build_model();

  std::printf("== compile of the model\n");
  // A Result that is not ok means the compile itself failed. A model with errors still comes back
  // ok, carrying diagnostics, as the broken copy below shows.
  Result<CompiledPlan> plan = compile_system_ir_inner(model);
  if (!plan.ok()) {
    std::printf("compile failed: %s\n", plan.error().message().c_str());
    return 1;
  }
  print_plan(*plan);

  // A dynamics equation for a state the plant does not declare, and a
  // connection from a signal nobody declares.
  SystemIr broken = model;
  // The dynamics key Root.plant::w is a state the plant does not declare; the equation itself
  // refers to the declared x.
  broken.blocks.at("Root.plant").dynamics.emplace("Root.plant::w", ref(decl("Root.plant", "x", SignalKind::State)));
  // The source block Root.ghost does not exist, and Root::y now has a second source besides
  // plant.y.
  broken.connections.push_back({"Root.ghost::y", "Root::y"});

  std::printf("\n== compile of a broken copy\n");
  Result<CompiledPlan> refused = compile_system_ir_inner(broken);
  if (!refused.ok()) {
    std::printf("compile failed: %s\n", refused.error().message().c_str());
    return 1;
  }
  // The header comment describes a refused plan as carrying only diagnostics, so this is expected
  // to print "no".
  std::printf("routing, schedule, layout, execution plan present: %s\n",
              refused->routing || refused->schedule || refused->layout || refused->execution_plan ? "yes" : "no");
  print_diagnostics(refused->diagnostics);
  return 0;
}
