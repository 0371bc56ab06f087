/*
 * Builds system-description records for tests: the port helpers take a full path and split off the
 * local name, and the expression helpers build signal references, binary operations and scalar
 * literals. The `full_*` builders nest: full_system holds full_block, which holds full_port_decl
 * ports and full_jacobian, and both full_system and full_block's sibling resource come from
 * full_resource_ir. Every reference inside full_block names a port it declares.
 */
#pragma once
// Builders for system-description tests. The `full_*` records fill every
// field with a distinct, non-default value, so a dropped or swapped field
// shows in any comparison.

#include <optional>
#include <string>
#include <utility>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"

namespace kestavo::test {

// A block port whose name is the part of `path` after "::".
inline PortDecl port_decl(std::string path, SignalKind kind, Dimension dim = Dimension::scalar(),
                          std::optional<Manifold> manifold = std::nullopt) {
  PortDecl d;
  // The name is what follows the last "::", so "Root.a::y" gives "y"; a path without "::" is its
  // own name.
  const auto sep = path.rfind("::");
  d.port.name = sep == std::string::npos ? path : path.substr(sep + 2);
  // Moved only after the name has been copied out of it.
  d.port.path = std::move(path);
  d.port.dim = dim;
  d.kind = kind;
  d.manifold = manifold;
  return d;
}

// signal_kind is left at PortIr's default, so a caller sets SystemInput or SystemOutput itself.
inline PortIr system_port(std::string path, Dimension dim = Dimension::scalar(),
                          std::optional<Manifold> manifold = std::nullopt) {
  PortIr p;
  const auto sep = path.rfind("::");
  p.port.name = sep == std::string::npos ? path : path.substr(sep + 2);
  p.port.path = std::move(path);
  p.port.dim = dim;
  p.manifold = manifold;
  return p;
}

// A reference to a signal; `embedded` is the expression an output, expr or
// const signal carries.
inline ExprNode signal_ref(std::string path, SignalKind kind, std::optional<ExprNode> embedded = std::nullopt) {
  ExprNode::Signal s;
  // Splitting at the last ':' matches "::": "Root.b::x" gives "x"; with no ':' rfind gives npos,
  // npos + 1 wraps to 0, and the whole path is the name.
  s.name = path.substr(path.rfind(':') + 1);
  s.path = std::move(path);
  s.signal_kind = kind;
  s.expr = std::move(embedded);
  return ExprNode(std::move(s));
}

inline ExprNode binary(const char* op, ExprNode a, ExprNode b) {
  ExprNode::Expr e;
  e.op = op;
  // Arguments keep their order, so for "mul" or "sub" `a` is the left operand.
  e.args.push_back(std::move(a));
  e.args.push_back(std::move(b));
  return ExprNode(std::move(e));
}

inline ExprNode scalar_literal(double v) {
  return ExprNode(ExprNode::Literal{DType::Float, Dimension::scalar(), JsonValue(v)});
}

inline JacobianRequestIr full_jacobian() {
  JacobianRequestIr j;
  j.name = "jac";
  j.scope_path = "Root.sub";
  j.block_path = "Root.sub.jac";
  j.result_path = "Root.sub.jac::value";
  j.output_path = "Root.sub.plant::q";
  j.wrt_path = "Root.sub.plant::u";
  // Output and wrt differ in dimension and representation, so exchanging the two sides changes the
  // record.
  j.output_dim = Dimension::vector(4);
  j.wrt_dim = Dimension::matrix(3, 3);
  j.output_manifold = Manifold::SO3;
  j.wrt_manifold = Manifold::SO3;
  j.output_representation = SO3Representation::Quaternion;
  j.wrt_representation = SO3Representation::RotationMatrix;
  return j;
}

inline ResourceIr full_resource_ir() {
  ResourceIr r;
  r.path = "Root.sub.table";
  r.name = "table";
  r.kind = ResourceKind::Interpolator;
  r.data = JsonValue(JsonValue::Object{{"grid_points", JsonValue::Array{0.0, 1.0}}, {"values", JsonValue::Array{2, -3}}});
  r.input_dims = {Dimension::scalar(), Dimension::vector(2)};
  // Each dimension uses numbers found nowhere else in the record, so swapping any two of them
  // shows.
  r.output_dim = Dimension::vector(5);
  r.value_shape = Dimension::matrix(2, 7);
  r.grid_shape = Dimension::vector(11);
  r.method = "cubic";
  r.n_out = 13;
  r.output_shape = Dimension::matrix(17, 19);
  return r;
}

inline PortDecl full_port_decl(const std::string& block_path, const char* name, SignalKind kind) {
  PortDecl d;
  d.port.name = name;
  // Joined with "::" as port_decl splits it, so the name and the path's tail agree.
  d.port.path = block_path + "::" + name;
  d.port.dim = Dimension::matrix(2, 3);
  d.port.dtype = DType::Bool;
  // Description and unit carry the port's name, so the five ports of full_block differ in every
  // text field.
  d.port.set_description(std::string("about ") + name);
  d.port.set_unit(std::string("unit of ") + name);
  d.kind = kind;
  d.manifold = Manifold::SO3;
  d.default_value = JsonValue(JsonValue::Array{1, 2});
  return d;
}

// Block "Root.sub.plant": every field set, each map with one entry.
inline BlockIr full_block() {
  const std::string path = "Root.sub.plant";
  BlockIr b;
  b.name = "plant";
  b.type_id = "Plant";
  b.config = JsonValue(JsonValue::Object{{"gain", JsonValue(2.5)}});
  b.inputs.emplace("u", full_port_decl(path, "u", SignalKind::Input));
  b.states.emplace("q", full_port_decl(path, "q", SignalKind::State));
  b.discrete_states.emplace("n", full_port_decl(path, "n", SignalKind::DState));
  b.params.emplace("k", full_port_decl(path, "k", SignalKind::Param));
  b.outputs.emplace("y", full_port_decl(path, "y", SignalKind::Output));
  // Port maps are keyed by local name, while dynamics, next_step and constraints are keyed by the
  // full port path.
  b.output_exprs.emplace("y", binary("add", signal_ref(path + "::q", SignalKind::State),
                                     signal_ref(path + "::u", SignalKind::Input)));
  b.dynamics.emplace(path + "::q", signal_ref(path + "::u", SignalKind::Input));
  b.next_step.emplace(path + "::n", scalar_literal(1.5));
  b.constraints.emplace(path + "::q", scalar_literal(2.5));
  b.effects.emplace("heat", signal_ref(path + "::k", SignalKind::Param));
  // The same "heat" key in effects and effect_output_paths ties the effect to its output port.
  b.effect_output_paths.emplace("heat", "Root.sub::heat");
  b.jacobian = full_jacobian();
  return b;
}

// Subsystem "sub" of a root: every field set.
inline SystemIr full_system() {
  SystemIr s;
  s.schema = "schema-under-test";
  s.name = "sub";
  s.blocks.emplace("Root.sub.plant", full_block());
  SystemIr inner;
  inner.name = "inner";
  // Apart from its name and one connection, the inner subsystem keeps default fields.
  inner.connections.push_back({"Root.sub.inner::a", "Root.sub.inner::b"});
  // Subsystems are keyed by local name, while blocks and resources are keyed by full path.
  s.subsystems.emplace("inner", std::move(inner));
  s.connections.push_back({"Root.sub::u", "Root.sub.plant::u"});
  s.system_inputs.push_back(system_port("Root.sub::u", Dimension::vector(2)));
  s.system_outputs.push_back(system_port("Root.sub::y", Dimension::vector(3)));
  s.resources.emplace("Root.sub.table", full_resource_ir());
  return s;
}

}  // namespace kestavo::test
