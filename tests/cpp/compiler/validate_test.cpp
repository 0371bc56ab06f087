/*
 * Checks validate() against small hand-built SystemIr trees and expects exact lists of diagnostic
 * strings. The helpers build literals, signal and resource references, ports and blocks. The case
 * table pairs each builder with the describe() strings validate must return. Each case is run
 * twice and must leave its input unchanged. Further tests cover diagnostic codes and levels, long
 * block chains, agreement between the quick check and the step-by-step path, and very deep or
 * widely shared expression trees.
 */
#include "compiler/validate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ir/op_registry.hpp"
#include "model/path.hpp"
#include "testing/diagnostic_test_support.hpp"
#include "testing/expr_test_support.hpp"
#include "testing/small_stack.hpp"
#include "testing/system_ir_generator.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo {
namespace {

using test::at;
using test::call;
using test::describe;
using test::err;
using test::index;
using test::literal;
using test::M;
using test::port_decl;
using test::S;
using test::system_port;
using test::uninferrable;
using test::V;

// Shared fixture for every test below; its only work is done once per suite, before the first
// test.
class Validate : public ::testing::Test {
 protected:
  // Validation looks operations up in the registry; build it as the compile
  // driver does.
  static void SetUpTestSuite() { (void)op_registry(); }
};

// Every literal holds the same value, 1.5, so cases that use it differ only in the dimension they
// pass.
ExprNode lit(Dimension dim) { return literal(JsonValue(1.5), dim); }

// Builds a signal reference. The default scalar dimension and Input kind fit most cases; chain_of
// passes V(3) and Output where the reference reads a block output.
ExprNode ref(std::string path, Dimension dim = S(), SignalKind kind = SignalKind::Input) {
  ExprNode::Signal s;
  // Takes the text after the last ':', so "Root.e::u" gives name "u". With no ':' at all, rfind
  // returns npos, npos + 1 wraps to 0, and the whole path becomes the name.
  s.name = path.substr(path.rfind(':') + 1);
  s.path = std::move(path);
  s.signal_kind = kind;
  s.dim = dim;
  return ExprNode(std::move(s));
}

// Only the path varies between calls. It is the value validation looks up among declared
// resources; "table" and the scalar dimension are fixed.
ExprNode resource_node(std::string path) {
  return ExprNode(ExprNode::Resource{std::move(path), "table", ResourceKind::Interpolator, Dimension::scalar()});
}

// A port of `block_key` named `name`.
PortDecl port(const std::string& block_key, const char* name, SignalKind kind, Dimension dim = S(),
              std::optional<Manifold> manifold = std::nullopt) {
  // The path is built as "block_key::name". The connections in the cases rely on this:
  // port("Root.b", "u1") is reached as "Root.b::u1".
  return port_decl(make_port_path(block_key, name), kind, dim, manifold);
}

// Files the declaration under its port's own name. The direct emplace calls in the cases pick a
// different key on purpose, to test paths filed under a foreign key.
void add_port(PortDeclMap& map, PortDecl decl) {
  // The key is copied out first so that it is read before decl is moved into the map.
  std::string key = decl.port.name;
  map.emplace(std::move(key), std::move(decl));
}

// Sets the block name to the text after the last '.', so "Root.b2" gives "b2". If the key is
// already present, emplace keeps the existing block and returns it, and the new one is dropped.
BlockIr& add_block(SystemIr& system, const std::string& key) {
  BlockIr block;
  block.name = key.substr(key.rfind('.') + 1);
  block.type_id = "Test";
  return system.blocks.emplace(key, std::move(block)).first->second;
}

// Builds a system port of the given shape. Its element type defaults to Float, the type the
// connection case compares against Bool.
PortIr port_ir(std::string path, Dimension dim = S(), DType dtype = DType::Float) {
  PortIr p = system_port(std::move(path), dim);
  p.port.dtype = dtype;
  return p;
}

// One table row. build is called afresh for each run, so every run gets its own description.
// expected holds the describe() strings in the exact order validate must return them.
struct Case {
  const char* title;
  std::function<SystemIr()> build;
  std::vector<std::string> expected;
};

// The expected tail of the invalid_tangent message for an SO3 state stored as Vector(3), a shape
// SO3 does not accept.
const char* kSo3Message =
    "Invalid manifold: SO3 states must use dim=(4,) unit-quaternion or dim=(3, 3) rotation-matrix storage, got "
    "Vector(3).";

// Each entry is a title, a builder and the full expected output. The title is printed with any
// mismatch.
std::vector<Case> cases() {
  return {
      {"an empty description", [] { return SystemIr{}; }, {}},

      {"paths declared more than once, in byte order, each once",
       [] {
         // Root.shared::z is declared three times: as b2's input, as b2's state and as a root
         // system output. It is still reported once. B is declared twice inside a subsystem, so
         // declarations are counted over the whole tree. The expected order B, a, z is byte order,
         // where uppercase sorts before lowercase.
         SystemIr root;
         BlockIr& b2 = add_block(root, "Root.b2");
         b2.inputs.emplace("u", port_decl("Root.shared::z", SignalKind::Input));
         b2.outputs.emplace("y", port_decl("Root.shared::a", SignalKind::Output));
         b2.states.emplace("x", port_decl("Root.shared::z", SignalKind::State));
         BlockIr& b1 = add_block(root, "Root.b1");
         b1.inputs.emplace("u", port_decl("Root.shared::a", SignalKind::Input));
         root.system_outputs.push_back(port_ir("Root.shared::z"));
         SystemIr sub;
         sub.system_inputs.push_back(port_ir("Root.shared::B"));
         sub.system_outputs.push_back(port_ir("Root.shared::B"));
         root.subsystems.emplace("sub", std::move(sub));
         return root;
       },
       {err("duplicate_signal_path", "Signal path 'Root.shared::B' is declared more than once", "Root.shared::B"),
        err("duplicate_signal_path", "Signal path 'Root.shared::a' is declared more than once", "Root.shared::a"),
        err("duplicate_signal_path", "Signal path 'Root.shared::z' is declared more than once", "Root.shared::z")}},

      {"connection ends, shapes and element types",
       [] {
         // Shows the rules for connection ends. Scalar into Vector(1) (s to u1) and Vector(1) into
         // Scalar (y1 to u5) pass. Vector(6) into Matrix(2, 3) fails even though both hold six
         // elements. y3 to u4 breaks both shape and element type: the dim finding is placed at the
         // source, the dtype finding at the destination.
         SystemIr root;
         root.system_inputs.push_back(port_ir("Root::s"));
         root.system_inputs.push_back(port_ir("Root::f", V(6)));
         BlockIr& b = add_block(root, "Root.b");
         add_port(b.inputs, port("Root.b", "u1", SignalKind::Input, V(1)));
         add_port(b.inputs, port("Root.b", "u2", SignalKind::Input, M(1, 1)));
         add_port(b.inputs, port("Root.b", "u3", SignalKind::Input, M(2, 3)));
         PortDecl u4 = port("Root.b", "u4", SignalKind::Input, V(2));
         u4.port.dtype = DType::Bool;
         add_port(b.inputs, std::move(u4));
         add_port(b.inputs, port("Root.b", "u5", SignalKind::Input, S()));
         add_port(b.outputs, port("Root.b", "y1", SignalKind::Output, V(1)));
         add_port(b.outputs, port("Root.b", "y3", SignalKind::Output, V(3)));
         // A connection whose two ends are both unknown gives two findings, one per end.
         // Root.missing::u gives only a dst finding because its source Root::s is declared.
         root.connections = {{"Root.nowhere::a", "Root.nowhere::b"}, {"Root::s", "Root.b::u1"},
                             {"Root.b::y1", "Root.b::u2"},           {"Root::f", "Root.b::u3"},
                             {"Root.b::y3", "Root.b::u4"},           {"Root::s", "Root.missing::u"},
                             {"Root.b::y1", "Root.b::u5"}};
         // A subsystem's connection is checked against every signal of the tree. Its dst Root::s
         // is declared at the root, so only its src is reported.
         SystemIr sub;
         sub.connections = {{"Root.sub::q", "Root::s"}};
         root.subsystems.emplace("sub", std::move(sub));
         return root;
       },
       {err("unknown_signal", "Connection src 'Root.nowhere::a' not a known signal", "Root.nowhere::a"),
        err("unknown_signal", "Connection dst 'Root.nowhere::b' not a known signal", "Root.nowhere::b"),
        err("unknown_signal", "Connection dst 'Root.missing::u' not a known signal", "Root.missing::u"),
        err("unknown_signal", "Connection src 'Root.sub::q' not a known signal", "Root.sub::q"),
        err("dim_mismatch", "Dim mismatch: 'Root.b::y1' Vector(1) \u2192 'Root.b::u2' Matrix(1, 1)", "Root.b::y1"),
        err("dim_mismatch", "Dim mismatch: 'Root::f' Vector(6) \u2192 'Root.b::u3' Matrix(2, 3)", "Root::f"),
        err("dim_mismatch", "Dim mismatch: 'Root.b::y3' Vector(3) \u2192 'Root.b::u4' Vector(2)", "Root.b::y3"),
        err("dtype_mismatch", "DType mismatch: 'Root.b::y3' Float \u2192 'Root.b::u4' Bool", "Root.b::u4")}},

      {"no signals at all: every connection gives both ends",
       [] {
         // With no declarations at all, every end of every connection is unknown: two connections
         // give four findings.
         SystemIr root;
         root.connections = {{"Root.a::y", "Root.b::u"}, {"Root.c::y", "Root.d::u"}};
         return root;
       },
       {err("unknown_signal", "Connection src 'Root.a::y' not a known signal", "Root.a::y"),
        err("unknown_signal", "Connection dst 'Root.b::u' not a known signal", "Root.b::u"),
        err("unknown_signal", "Connection src 'Root.c::y' not a known signal", "Root.c::y"),
        err("unknown_signal", "Connection dst 'Root.d::u' not a known signal", "Root.d::u")}},

      {"operations, argument shapes and references, step by step",
       [] {
         // Each effect isolates one finding. alpha's inner neg has two args and fails arity, while
         // its outer neg has one and passes. beta's broadcast finding is placed at its
         // effect_output_paths entry, not at Root.e::beta. gamma's unknown resource appears twice
         // in the expected list. zeta has no kwarg at all. Root.table is declared but referenced
         // by nothing, and that raises no finding.
         SystemIr root;
         root.resources.emplace("Root.table", ResourceIr{});
         BlockIr& e = add_block(root, "Root.e");
         add_port(e.inputs, port("Root.e", "u", SignalKind::Input));
         const ExprNode u = ref("Root.e::u");
         ExprNode::Kwargs missing_resource;
         missing_resource.emplace("resource", resource_node("Root.nope"));
         e.effects.emplace("alpha", call("neg", {call("foo", {call("neg", {u, u})})}));
         e.effects.emplace("beta", call("add", {lit(V(2)), lit(V(3))}));
         e.effects.emplace("delta", call("matmul", {lit(M(2, 3)), lit(M(2, 3))}));
         e.effects.emplace("eps", call("stack", {}));
         e.effects.emplace("gamma", call("resource_call", {u}, missing_resource));
         e.effects.emplace("zeta", call("resource_call", {u}));
         e.effect_output_paths.emplace("beta", "Root::beta_public");
         // out reads a signal nobody declares. out3 is Vector(2) against a declared Scalar. plain
         // has no expression and must give no finding.
         PortIr out = port_ir("Root::out");
         out.expr = ref("Root.ghost::v");
         root.system_outputs.push_back(std::move(out));
         PortIr out3 = port_ir("Root::out3");
         out3.expr = lit(V(2));
         root.system_outputs.push_back(std::move(out3));
         PortIr plain = port_ir("Root::plain");
         root.system_outputs.push_back(std::move(plain));
         return root;
       },
       {err("unknown_op", "Unknown op 'foo'", "foo"), err("wrong_arity", "Op 'neg' expects 1-1 args, got 2", "neg"),
        err("wrong_arity", "Op 'stack' expects 1-* args, got 0", "stack"),
        err("broadcast_dim", "add: arg 1 has Vector(3), cannot broadcast with Vector(2) (different number of elements)",
            "Root::beta_public"),
        err("matmul_dim", "matmul: inner dimensions must match, got Matrix(2, 3) @ Matrix(2, 3)", "Root.e::delta"),
        err("unknown_resource", "Expression references unknown resource 'Root.nope'", "Root.e::gamma"),
        err("unknown_resource", "Expression references unknown resource 'Root.nope'", "Root.e::gamma"),
        err("invalid_resource_call", "resource_call requires a 'resource' kwarg referencing a declared resource.",
            "Root.e::zeta"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::v'", "Root::out"),
        err("system_output_dim", "System output 'Root::out3': RHS Vector(2) != declared Scalar", "Root::out3")}},

      {"context paths of every expression map",
       [] {
         // The context of each finding depends on how its map is keyed. Output and effect keys are
         // bare names, completed with the block key (fx becomes Root.c::fx with no port fx).
         // Dynamics, next_step and constraint keys are already full paths and are used as given.
         SystemIr root;
         BlockIr& c = add_block(root, "Root.c");
         add_port(c.outputs, port("Root.c", "y", SignalKind::Output));
         add_port(c.states, port("Root.c", "x", SignalKind::State));
         add_port(c.discrete_states, port("Root.c", "k", SignalKind::DState));
         c.output_exprs.emplace("y", call("add", {ref("Root.g::1"), lit(S())}));
         c.dynamics.emplace("Root.c::x", ref("Root.g::2"));
         c.next_step.emplace("Root.c::k", ref("Root.g::3"));
         c.constraints.emplace("Root.c::x", ref("Root.g::4"));
         c.effects.emplace("fx", ref("Root.g::5"));
         return root;
       },
       {err("unknown_signal_ref", "Expression references unknown signal 'Root.g::1'", "Root.c::y"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.g::2'", "Root.c::x"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.g::3'", "Root.c::k"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.g::4'", "Root.c::x"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.g::5'", "Root.c::fx")}},

      {"context paths of output expressions, declared outputs or not, beside ports of every section",
       [] {
         // Output expressions are matched by the outputs map's keys, not by port paths. "c" is
         // accepted because it is filed under "c", and its context is still Root.m::c. Keys that
         // name an input (a), a param (b) or a state (d) are undeclared outputs all the same.
         // Input z has no expression and stays silent.
         SystemIr root;
         BlockIr& m = add_block(root, "Root.m");
         add_port(m.inputs, port("Root.m", "a", SignalKind::Input));
         add_port(m.inputs, port("Root.m", "z", SignalKind::Input));
         // Filed under "c", its own path elsewhere: the context is the block's.
         m.outputs.emplace("c", port_decl("Root.elsewhere::c", SignalKind::Output));
         add_port(m.outputs, port("Root.m", "e", SignalKind::Output));
         add_port(m.outputs, port("Root.m", "g", SignalKind::Output));
         add_port(m.states, port("Root.m", "d", SignalKind::State));
         add_port(m.params, port("Root.m", "b", SignalKind::Param));
         // Copying each literal into a std::string lets the key be concatenated into the path.
         for (const std::string key : {"a", "b", "c", "d", "e", "f", "g", "h"})
           m.output_exprs.emplace(key, ref("Root.ghost::" + key));
         return root;
       },
       {err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::a'", "Root.m::a"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::b'", "Root.m::b"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::c'", "Root.m::c"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::d'", "Root.m::d"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::e'", "Root.m::e"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::f'", "Root.m::f"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::g'", "Root.m::g"),
        err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::h'", "Root.m::h"),
        err("unknown_output_target", "Block 'Root.m' defines output expression for undeclared output 'a'",
            "Root.m::a"),
        err("unknown_output_target", "Block 'Root.m' defines output expression for undeclared output 'b'",
            "Root.m::b"),
        err("unknown_output_target", "Block 'Root.m' defines output expression for undeclared output 'd'",
            "Root.m::d"),
        err("unknown_output_target", "Block 'Root.m' defines output expression for undeclared output 'f'",
            "Root.m::f"),
        err("unknown_output_target", "Block 'Root.m' defines output expression for undeclared output 'h'",
            "Root.m::h")}},

      {"outputs: undeclared targets are not inferred, declared ones are compared",
       [] {
         // y is Vector(2) against a declared Scalar and fails. z matches exactly. q shows a Scalar
         // expression accepted for a declared Vector(1). w targets no output, and its uninferrable
         // neg gives neither a metadata error nor a warning: only the undeclared target is
         // reported.
         SystemIr root;
         BlockIr& p = add_block(root, "Root.p");
         add_port(p.outputs, port("Root.p", "y", SignalKind::Output));
         add_port(p.outputs, port("Root.p", "z", SignalKind::Output, V(2)));
         add_port(p.outputs, port("Root.p", "q", SignalKind::Output, V(1)));
         p.output_exprs.emplace("y", lit(V(2)));
         p.output_exprs.emplace("z", lit(V(2)));
         p.output_exprs.emplace("q", lit(S()));
         p.output_exprs.emplace("w", call("neg", {index({at(0)})}));
         return root;
       },
       {err("unknown_output_target", "Block 'Root.p' defines output expression for undeclared output 'w'",
            "Root.p::w"),
        err("output_dim", "Output 'Root.p::y': RHS Vector(2) != declared Scalar", "Root.p::y")}},

      {"a warning of an earlier step follows an error of a later one",
       [] {
         // The warning uninferrable("neg") comes from the output step, which runs before the state
         // step. It still sorts after that step's foreign_state_target error, so errors precede
         // warnings in the list.
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.outputs, port("Root.w", "y", SignalKind::Output));
         add_port(w.states, port("Root.w", "x", SignalKind::State));
         w.output_exprs.emplace("y", call("neg", {index({at(0)})}));
         w.dynamics.emplace("x", lit(S()));  // no "::": looked up as x, never owned
         return root;
       },
       {err("invalid_expression_metadata", "neg: cannot infer metadata for argument 0", "neg"),
        err("foreign_state_target", "State update target 'x' does not belong to block 'Root.w'", "x"),
        uninferrable("neg")}},

      {"states: tangents for dynamics, storage for constraints, ownership",
       [] {
         // q (Vector(4), SO3) takes a Vector(3) tangent for dynamics and its Vector(4) storage for
         // constraints, and both pass. bad has an invalid shape: it gets invalid_tangent, and its
         // V(5) dynamics and V(3) constraint are then not compared. idle has the same invalid
         // shape but no updates, and gives no finding.
         SystemIr root;
         BlockIr& b = add_block(root, "Root.body");
         add_port(b.states, port("Root.body", "q", SignalKind::State, V(4), Manifold::SO3));
         add_port(b.states, port("Root.body", "r", SignalKind::State, M(3, 3), Manifold::SO3));
         add_port(b.states, port("Root.body", "bad", SignalKind::State, V(3), Manifold::SO3));
         add_port(b.states, port("Root.body", "idle", SignalKind::State, V(3), Manifold::SO3));
         add_port(b.states, port("Root.body", "e", SignalKind::State, V(2)));
         add_port(b.discrete_states, port("Root.body", "k", SignalKind::DState, V(3)));
         b.dynamics.emplace("Root.body::q", lit(V(3)));
         b.dynamics.emplace("Root.body::r", lit(V(4)));
         b.dynamics.emplace("Root.body::bad", lit(V(5)));
         b.dynamics.emplace("Root.body::missing", lit(S()));
         // A foreign key still finds state e by the name after "::". It is compared against e's
         // Vector(2) tangent and also reported as foreign, so it gives two findings. The bare "e"
         // below matches e's shape and is only foreign.
         b.dynamics.emplace("Root.other::e", lit(V(3)));
         b.dynamics.emplace("e", lit(V(2)));
         b.constraints.emplace("Root.body::q", lit(V(4)));
         b.constraints.emplace("Root.body::r", lit(V(3)));
         b.constraints.emplace("Root.body::ghost", lit(S()));
         b.constraints.emplace("Root.body::bad", lit(V(3)));
         // Discrete states compare against their stored shape. k is Vector(3), so V(2) fails.
         // "Root.else::k" is V(3), matches k's shape, and is only foreign.
         b.next_step.emplace("Root.body::k", lit(V(2)));
         b.next_step.emplace("Root.body::kk", lit(S()));
         b.next_step.emplace("Root.else::k", lit(V(3)));
         return root;
       },
       {err("invalid_tangent",
            std::string("State 'Root.body::bad' manifold SO3 incompatible with dimension Vector(3): ") + kSo3Message,
            "Root.body::bad"),
        err("unknown_dynamics_target", "Block 'Root.body' defines dynamics for undeclared state 'Root.body::missing'",
            "Root.body::missing"),
        err("dynamics_dim", "Dynamics for 'Root.body::r': RHS Vector(4) != tangent Vector(3)", "Root.body::r"),
        err("dynamics_dim", "Dynamics for 'Root.other::e': RHS Vector(3) != tangent Vector(2)", "Root.other::e"),
        err("unknown_constraint_target", "Block 'Root.body' defines constraint for undeclared state 'Root.body::ghost'",
            "Root.body::ghost"),
        err("constraint_dim", "Constraint for 'Root.body::r': RHS Vector(3) != state Matrix(3, 3)", "Root.body::r"),
        err("next_step_dim", "next_step for 'Root.body::k': RHS Vector(2) != dstate Vector(3)", "Root.body::k"),
        err("unknown_next_step_target",
            "Block 'Root.body' defines next_step for undeclared discrete state 'Root.body::kk'", "Root.body::kk"),
        err("foreign_state_target", "State update target 'Root.other::e' does not belong to block 'Root.body'",
            "Root.other::e"),
        err("foreign_state_target", "State update target 'e' does not belong to block 'Root.body'", "e"),
        err("foreign_dstate_target",
            "Discrete state update target 'Root.else::k' does not belong to block 'Root.body'", "Root.else::k")}},

      // An update keyed past its block is the only finding: the quick check
      // must find it as the step-by-step path does. A key without "::"
      // names its state but never belongs.
      {"only finding: dynamics keyed by the bare state name",
       [] {
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.states, port("Root.w", "x", SignalKind::State));
         w.dynamics.emplace("x", lit(S()));
         return root;
       },
       {err("foreign_state_target", "State update target 'x' does not belong to block 'Root.w'", "x")}},

      {"only finding: dynamics keyed by another block's path",
       [] {
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.states, port("Root.w", "x", SignalKind::State));
         w.dynamics.emplace("Root.other::x", lit(S()));
         return root;
       },
       {err("foreign_state_target", "State update target 'Root.other::x' does not belong to block 'Root.w'",
            "Root.other::x")}},

      {"only finding: a constraint keyed by the bare state name",
       [] {
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.states, port("Root.w", "x", SignalKind::State));
         w.constraints.emplace("x", lit(S()));
         return root;
       },
       {err("foreign_state_target", "State update target 'x' does not belong to block 'Root.w'", "x")}},

      {"only finding: a constraint keyed by another block's path",
       [] {
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.states, port("Root.w", "x", SignalKind::State));
         w.constraints.emplace("Root.other::x", lit(S()));
         return root;
       },
       {err("foreign_state_target", "State update target 'Root.other::x' does not belong to block 'Root.w'",
            "Root.other::x")}},

      {"only finding: a next step keyed by the bare discrete state name",
       [] {
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.discrete_states, port("Root.w", "k", SignalKind::DState));
         w.next_step.emplace("k", lit(S()));
         return root;
       },
       {err("foreign_dstate_target", "Discrete state update target 'k' does not belong to block 'Root.w'", "k")}},

      {"only finding: a next step keyed by another block's path",
       [] {
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.discrete_states, port("Root.w", "k", SignalKind::DState));
         w.next_step.emplace("Root.other::k", lit(S()));
         return root;
       },
       {err("foreign_dstate_target",
            "Discrete state update target 'Root.other::k' does not belong to block 'Root.w'", "Root.other::k")}},

      {"only finding: a key whose block is a longer path with the block's as its start",
       [] {
         SystemIr root;
         BlockIr& w = add_block(root, "Root.w");
         add_port(w.states, port("Root.w", "x", SignalKind::State));
         // "Root.w.x" starts with "Root.w" but is a different block, so ownership compares the
         // whole block part, not a prefix. "Root.w::x" on the next line is owned and passes.
         w.dynamics.emplace("Root.w.x::x", lit(S()));
         w.dynamics.emplace("Root.w::x", lit(S()));
         return root;
       },
       {err("foreign_state_target", "State update target 'Root.w.x::x' does not belong to block 'Root.w'",
            "Root.w.x::x")}},

      {"a block key met again deeper in the tree: only the deeper block counts",
       [] {
         // Both levels file a block under "Root.sub.m". The shallow block's V(7) against Scalar
         // would fail but is not reported. Only the subsystem's block is checked: its y passes and
         // its z fails.
         SystemIr root;
         BlockIr& shallow = add_block(root, "Root.sub.m");
         add_port(shallow.outputs, port("Root.sub.m", "y", SignalKind::Output));
         shallow.output_exprs.emplace("y", lit(V(7)));
         SystemIr sub;
         BlockIr& deep = add_block(sub, "Root.sub.m");
         add_port(deep.outputs, port("Root.sub.m", "y", SignalKind::Output));
         add_port(deep.outputs, port("Root.sub.m", "z", SignalKind::Output));
         deep.output_exprs.emplace("y", lit(S()));
         deep.output_exprs.emplace("z", lit(V(3)));
         root.subsystems.emplace("sub", std::move(sub));
         return root;
       },
       {err("output_dim", "Output 'Root.sub.m::z': RHS Vector(3) != declared Scalar", "Root.sub.m::z")}},

      {"findings of several blocks in the order of the steps, not of the blocks",
       [] {
         // Block a is added first, yet b's output findings come before a's dynamics findings.
         // Findings follow the checking steps, and block order only matters within a step. a has
         // no states at all, so its key is both undeclared and foreign.
         SystemIr root;
         BlockIr& a = add_block(root, "Root.a");
         a.dynamics.emplace("Root.other::x", lit(S()));
         BlockIr& b = add_block(root, "Root.b");
         b.output_exprs.emplace("z", ref("Root.nowhere::s"));
         return root;
       },
       {err("unknown_signal_ref", "Expression references unknown signal 'Root.nowhere::s'", "Root.b::z"),
        err("unknown_output_target", "Block 'Root.b' defines output expression for undeclared output 'z'",
            "Root.b::z"),
        err("unknown_dynamics_target", "Block 'Root.a' defines dynamics for undeclared state 'Root.other::x'",
            "Root.other::x"),
        err("foreign_state_target", "State update target 'Root.other::x' does not belong to block 'Root.a'",
            "Root.other::x")}},

      {"the index is that of the flat description: every system port before any block port",
       [] {
         // Root.x::p is declared by a subsystem system input (V(3)) and by b's input (V(2)). The
         // connection from Root::s (V(3)) gives no dim mismatch, so it resolved to the system
         // port. Had the block port won, V(3) into V(2) would have added a finding.
         SystemIr root;
         root.system_inputs.push_back(port_ir("Root::s", V(3)));
         BlockIr& b = add_block(root, "Root.b");
         b.inputs.emplace("u", port_decl("Root.x::p", SignalKind::Input, V(2)));
         root.connections = {{"Root::s", "Root.x::p"}};
         SystemIr sub;
         sub.system_inputs.push_back(port_ir("Root.x::p", V(3)));
         root.subsystems.emplace("sub", std::move(sub));
         return root;
       },
       {err("duplicate_signal_path", "Signal path 'Root.x::p' is declared more than once", "Root.x::p")}},

      {"a resource declared two levels down serves a root block; the root declares none",
       [] {
         // The resource is declared only in subsystem a.b, two levels down, and still serves a
         // root block, so resources are gathered from the whole tree. Root.a.table is declared
         // nowhere, and like gamma above it appears twice.
         SystemIr root;
         BlockIr& e = add_block(root, "Root.e");
         add_port(e.inputs, port("Root.e", "u", SignalKind::Input));
         const ExprNode u = ref("Root.e::u");
         ExprNode::Kwargs deep, unknown;
         deep.emplace("resource", resource_node("Root.a.b.table"));
         unknown.emplace("resource", resource_node("Root.a.table"));
         e.effects.emplace("found", call("resource_call", {u}, deep));
         e.effects.emplace("lost", call("resource_call", {u}, unknown));
         SystemIr b;
         b.resources.emplace("Root.a.b.table", ResourceIr{});
         SystemIr a;
         a.subsystems.emplace("b", std::move(b));
         root.subsystems.emplace("a", std::move(a));
         return root;
       },
       {err("unknown_resource", "Expression references unknown resource 'Root.a.table'", "Root.e::lost"),
        err("unknown_resource", "Expression references unknown resource 'Root.a.table'", "Root.e::lost")}},
  };
}

// For each case, the output must match the table, the copy must show the description untouched,
// and a second call must give the same list. Repeatable output is required, not just the same set
// of findings.
TEST_F(Validate, WholeSortedDiagnosticLists) {
  for (const Case& c : cases()) {
    const SystemIr system = c.build();
    const SystemIr before = system;
    const std::vector<Diagnostic> diagnostics = validate(system);
    EXPECT_EQ(describe(diagnostics), c.expected) << c.title;
    EXPECT_TRUE(system == before) << c.title << ": the description changed";
    EXPECT_EQ(describe(validate(system)), c.expected) << c.title << ": a second run differs";
  }
}

// Runs every case and collects the codes seen. The set of seen codes must equal the full set.
// Every diagnostic must carry no help. Only uninferrable_dim may lack a location, and it must be
// the one and only warning code.
TEST_F(Validate, TheTableUsesEveryCodeAndNoOther) {
  const std::set<std::string> all = {
      "kestavo::check::duplicate_signal_path", "kestavo::check::unknown_signal",
      "kestavo::check::dim_mismatch",          "kestavo::check::dtype_mismatch",
      "kestavo::check::unknown_output_target", "kestavo::check::output_dim",
      "kestavo::check::system_output_dim",     "kestavo::check::unknown_dynamics_target",
      "kestavo::check::invalid_tangent",       "kestavo::check::dynamics_dim",
      "kestavo::check::unknown_constraint_target", "kestavo::check::constraint_dim",
      "kestavo::check::next_step_dim",         "kestavo::check::unknown_next_step_target",
      "kestavo::check::foreign_state_target",  "kestavo::check::foreign_dstate_target",
      "kestavo::check::unknown_op",            "kestavo::check::wrong_arity",
      "kestavo::check::broadcast_dim",         "kestavo::check::matmul_dim",
      "kestavo::check::unknown_signal_ref",    "kestavo::check::unknown_resource",
      "kestavo::check::invalid_resource_call", "kestavo::check::invalid_expression_metadata",
      "kestavo::check::uninferrable_dim"};
  // The size check catches a repeated literal, which the set would otherwise merge without notice.
  ASSERT_EQ(all.size(), 25u);
  std::set<std::string> seen;
  for (const Case& c : cases()) {
    for (const Diagnostic& d : validate(c.build())) {
      seen.insert(d.code);
      EXPECT_FALSE(d.help.has_value()) << d.code;
      EXPECT_EQ(d.location.has_value(), d.code != "kestavo::check::uninferrable_dim") << d.code;
      EXPECT_EQ(d.level == DiagnosticLevel::Warning, d.code == "kestavo::check::uninferrable_dim") << d.code;
    }
  }
  EXPECT_EQ(seen, all);
}

// A block reading `x` whose output `y` is computed by `expr`.
SystemIr one_output(ExprNode expr) {
  // The input x is declared and unwired, so expressions reading Root.c::x resolve and only the
  // expression under test can give findings.
  SystemIr root;
  BlockIr& c = add_block(root, "Root.c");
  add_port(c.inputs, port("Root.c", "x", SignalKind::Input));
  add_port(c.outputs, port("Root.c", "y", SignalKind::Output));
  c.output_exprs.emplace("y", std::move(expr));
  return root;
}

// A chain of `n` generated blocks fed from the system input, one more
// block without ports or expressions, and a system output computed from
// the last block's output. One unknown reference in the block numbered
// `defect` (none past the last), and a connection to nowhere on request.
SystemIr chain_of(std::size_t n, std::size_t defect, bool stray_connection = false) {
  SystemIr root;
  // The chain starts from a Vector(3) system input, and each link passes Vector(3) along, so a
  // clean chain gives no shape findings.
  root.system_inputs.push_back(port_ir("Root::u", V(3)));
  std::string previous = "Root::u";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = "b" + std::to_string(i);
    const std::string key = make_block_path("Root", name);
    // The parity flag alternates between neighbouring blocks, so even short chains mix both kinds
    // the generator offers.
    BlockIr block = test::generated_detail::block(key, name, i % 2 == 0);
    // Overwrites the generated expression for y with one unknown reference. A defect equal to n
    // matches no i, which is how callers ask for a clean chain.
    if (i == defect) block.output_exprs.insert_or_assign("y", ref("Root.ghost::v", V(3)));
    root.connections.push_back({previous, make_port_path(key, "u")});
    // After the loop, previous is the last block's y. With n = 0 it stays Root::u, and the system
    // output reads the system input directly.
    previous = make_port_path(key, "y");
    root.blocks.emplace(key, std::move(block));
  }
  if (stray_connection) root.connections.push_back({"Root::u", "Root.nowhere::u"});
  // A block with no ports or expressions must add no finding. It sits after the generated blocks,
  // so it is one of the last items checked.
  add_block(root, "Root.bare");
  PortIr output = port_ir("Root::y", V(3));
  output.expr = ref(previous, V(3), SignalKind::Output);
  root.system_outputs.push_back(std::move(output));
  return root;
}

// Lists long and short against how far validation reads ahead: every item
// is checked, the first and the last too.
TEST_F(Validate, EveryBlockAndConnectionOfLongAndShortLists) {
  // n = 0 runs the chain with no generated blocks. The other sizes are chosen around the
  // read-ahead limits of validation.
  for (const std::size_t n : {0, 1, 2, 5, 12, 13, 16, 17, 40}) {
    EXPECT_EQ(describe(validate(chain_of(n, n))), std::vector<std::string>{}) << n;
    EXPECT_EQ(describe(validate(chain_of(n, n, true))),
              std::vector<std::string>{err("unknown_signal", "Connection dst 'Root.nowhere::u' not a known signal",
                                           "Root.nowhere::u")})
        << n;
    // For n = 0, n / 2 is 0 and n - 1 wraps to SIZE_MAX. Both are at least n and are skipped. For
    // n = 1 all three defects are 0, so that run repeats three times.
    for (const std::size_t defect : {std::size_t{0}, n / 2, n - 1}) {
      if (defect >= n) continue;
      // The defect's finding sits at that block's output, for example Root.b6::y when n = 12 and
      // the defect is 6.
      const std::string context = make_port_path("Root.b" + std::to_string(defect), "y");
      EXPECT_EQ(describe(validate(chain_of(n, defect))),
                std::vector<std::string>{
                    err("unknown_signal_ref", "Expression references unknown signal 'Root.ghost::v'", context)})
          << n << " " << defect;
    }
  }
}

// The quick check (block by block, stopping at the first finding) against
// the step-by-step path: a connection between two undeclared ends adds two
// findings of its own and sends every description down the step-by-step
// path, so a description the quick check passes must give, with it, those
// two findings alone, and one it refuses the same findings as without it.
TEST_F(Validate, QuickCheckAgreesWithTheStepByStepPath) {
  // The two findings the forced connection adds on its own, one per undeclared end.
  const std::vector<std::string> stray = {
      err("unknown_signal", "Connection src 'Root.stray::a' not a known signal", "Root.stray::a"),
      err("unknown_signal", "Connection dst 'Root.stray::b' not a known signal", "Root.stray::b")};
  // Validates the description as given, then again with the stray connection, which forces the
  // step-by-step path. It removes one copy of each stray finding, and the remainder must equal the
  // first result, including its order.
  const auto agree = [&](const SystemIr& system, const std::string& title) {
    const std::vector<std::string> quick = describe(validate(system));
    SystemIr forced = system;
    forced.connections.push_back({"Root.stray::a", "Root.stray::b"});
    std::vector<std::string> by_step = describe(validate(forced));
    for (const std::string& finding : stray) {
      const auto at = std::find(by_step.begin(), by_step.end(), finding);
      // ASSERT in a void lambda returns from the lambda only. A missing stray finding ends that
      // comparison, and the loop that called agree goes on.
      ASSERT_NE(at, by_step.end()) << title;
      by_step.erase(at);
    }
    EXPECT_EQ(quick, by_step) << title;
  };
  // Every table case must agree across both paths, whether it is clean or not.
  for (const Case& c : cases()) agree(c.build(), c.title);
  // Each finding alone, at the first, a middle and the last block, and in
  // the system outputs only.
  for (const std::size_t n : {1, 2, 13, 17}) {
    agree(chain_of(n, n), "clean chain " + std::to_string(n));
    for (const std::size_t defect : {std::size_t{0}, n / 2, n - 1}) {
      agree(chain_of(n, defect), "chain " + std::to_string(n) + " defect " + std::to_string(defect));
    }
  }
  // Each defect is applied alone to a clean five-block chain, so the quick check meets exactly one
  // finding of each kind.
  const std::vector<std::pair<const char*, std::function<void(SystemIr&)>>> defects = {
      {"an output of the wrong shape",
       [](SystemIr& s) { s.blocks.begin()->second.output_exprs.insert_or_assign("y", lit(V(9))); }},
      {"an output expression without its output",
       [](SystemIr& s) { s.blocks.begin()->second.output_exprs.insert_or_assign("ghost", lit(V(3))); }},
      {"a system output of the wrong shape", [](SystemIr& s) { s.system_outputs.back().expr = lit(V(9)); }},
      {"a system output reading nothing declared",
       [](SystemIr& s) { s.system_outputs.back().expr = ref("Root.ghost::v", V(3)); }},
      {"an expression whose shape cannot be inferred",
       [](SystemIr& s) { s.system_outputs.back().expr = call("neg", {index({at(0)})}); }},
      {"a path declared twice", [](SystemIr& s) { s.system_inputs.push_back(port_ir("Root::u", V(3))); }},
      {"a connection of the wrong shape", [](SystemIr& s) { s.connections.front().src = "Root.b1::k"; }},
      {"an unknown operation", [](SystemIr& s) { s.system_outputs.back().expr = call("foo", {lit(V(3))}); }},
      {"a resource nobody declared",
       [](SystemIr& s) {
         ExprNode::Kwargs kwargs;
         kwargs.emplace("resource", resource_node("Root.nope"));
         s.system_outputs.back().expr = call("resource_call", {lit(S())}, kwargs);
       }},
  };
  for (const auto& [title, defect] : defects) {
    SystemIr system = chain_of(5, 5);
    defect(system);
    agree(system, title);
  }
}

// Builds the chain iteratively, so its depth is limited only by kPastRecursionDepth. The expected
// list holds one uninferrable warning naming add, although the chain has that many add nodes above
// foo.
TEST_F(Validate, DeepNodeChain) {
  // s = s + x, deeper than a recursive walk could go, over an unknown
  // operation at the bottom.
  test::run_on_iterative_stack([] {
    const ExprNode x = ref("Root.c::x");
    ExprNode s = call("foo", {x});
    for (std::size_t i = 0; i < test::kPastRecursionDepth; ++i) s = call("add", {s, x});
    EXPECT_EQ(describe(validate(one_output(std::move(s)))),
              (std::vector<std::string>{err("unknown_op", "Unknown op 'foo'", "foo"),
                                        err("invalid_expression_metadata",
                                            "foo: operation has no metadata inference rule", "foo"),
                                        uninferrable("add")}));
  });
}

// Each loop pass puts the same node in both arguments, so the tree has 2^40 paths down to one
// reference. The expected list holds a single finding: the reference is reported once, not once
// per path.
TEST_F(Validate, SharedTreeOfTwoToTheFortyOccurrences) {
  ExprNode x = ref("Root.nowhere::x");
  for (int i = 0; i < 40; ++i) x = call("add", {x, x});
  EXPECT_EQ(describe(validate(one_output(std::move(x)))),
            std::vector<std::string>{
                err("unknown_signal_ref", "Expression references unknown signal 'Root.nowhere::x'", "Root.c::y")});
}

}  // namespace
}  // namespace kestavo
