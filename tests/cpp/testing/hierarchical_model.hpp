#pragma once
// A small hierarchical model for the passes from materialisation to the
// execution plan. Every declaration fills each field with its own value
// (description "about <path>", unit "unit of <path>"), so a field taken from
// the wrong record shows.
//
//   Root      inputs w (Vector(2)), U (Scalar), in that list order
//     Root.plant  inputs b (Scalar), a (Vector(2)); output y (Vector(2),
//                 from state r); states x (SO3, Vector(4)), r (Vector(2),
//                 default [1, 2]); discrete state n (Bool, default true);
//                 parameters m (Matrix(2, 2)), k (Scalar, default 0.5)
//     Root.ctl    input e (Vector(2)); output c (Scalar, from input e)
//     aux         empty subsystem
//     sub         input s_in (Scalar)
//       Root.sub.gain  inputs u, v (Scalar); output y (from u and v);
//                      parameter g (Vector(3), default "g0")
//       inner          no inputs
//         Root.sub.inner.z  output o (from state q); state q (Scalar,
//                           default 0.25)
//       inner          output io
//     sub         output s_out
//   Root      outputs y2 (Vector(2)), y1 (Scalar), in that list order
//
// Wiring: w -> plant.a; ctl.c -> plant.b; plant.y -> ctl.e; U -> sub.s_in;
// s_in -> gain.u; z.o -> inner.io; inner.io -> gain.v; gain.y -> sub.s_out;
// sub.s_out -> y1; plant.y -> y2.
// Declarations that the passes must not carry (the default of an input and
// of an output) are set too.

#include <string>
#include <utility>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo::test {

inline PortDecl model_decl(const std::string& block, const char* name, SignalKind kind, Dimension dim,
                           DType dtype = DType::Float) {
  PortDecl d;
  d.port.name = name;
  d.port.path = block + "::" + name;
  d.port.dim = dim;
  d.port.dtype = dtype;
  d.port.set_description("about " + d.port.path);
  d.port.set_unit("unit of " + d.port.path);
  d.kind = kind;
  return d;
}

// A system port with every field set.
inline PortIr model_system_port(const std::string& path, Dimension dim, SignalKind kind, int n) {
  PortIr p = system_port(path, dim);
  p.port.set_description("about " + path);
  p.port.set_unit("unit of " + path);
  p.expr = scalar_literal(0.5 + n);
  p.expr_id = "e" + std::to_string(n);
  p.signal_kind = kind;
  p.default_value = JsonValue(n);
  p.manifold = Manifold::Euclidean;
  return p;
}

inline void add_decl(PortDeclMap& map, PortDecl d) {
  std::string key = d.port.name;
  map.emplace(std::move(key), std::move(d));
}

inline BlockIr model_plant() {
  const std::string p = "Root.plant";
  BlockIr b;
  b.name = "plant";
  b.type_id = "Plant";
  add_decl(b.inputs, model_decl(p, "b", SignalKind::Input, Dimension::scalar()));
  PortDecl a = model_decl(p, "a", SignalKind::Input, Dimension::vector(2));
  a.default_value = JsonValue(7);  // not carried
  add_decl(b.inputs, std::move(a));
  PortDecl y = model_decl(p, "y", SignalKind::Output, Dimension::vector(2));
  y.default_value = JsonValue(9);  // not carried
  add_decl(b.outputs, std::move(y));
  PortDecl x = model_decl(p, "x", SignalKind::State, Dimension::vector(4));
  x.manifold = Manifold::SO3;
  add_decl(b.states, std::move(x));
  PortDecl r = model_decl(p, "r", SignalKind::State, Dimension::vector(2));
  r.manifold = Manifold::Euclidean;
  r.default_value = JsonValue(JsonValue::Array{1, 2});
  add_decl(b.states, std::move(r));
  PortDecl n = model_decl(p, "n", SignalKind::DState, Dimension::scalar(), DType::Bool);
  n.default_value = JsonValue(true);
  add_decl(b.discrete_states, std::move(n));
  add_decl(b.params, model_decl(p, "m", SignalKind::Param, Dimension::matrix(2, 2)));
  PortDecl k = model_decl(p, "k", SignalKind::Param, Dimension::scalar());
  k.default_value = JsonValue(0.5);
  add_decl(b.params, std::move(k));
  b.output_exprs.emplace("y", signal_ref(p + "::r", SignalKind::State));
  return b;
}

inline BlockIr model_ctl() {
  const std::string p = "Root.ctl";
  BlockIr b;
  b.name = "ctl";
  b.type_id = "Controller";
  add_decl(b.inputs, model_decl(p, "e", SignalKind::Input, Dimension::vector(2)));
  add_decl(b.outputs, model_decl(p, "c", SignalKind::Output, Dimension::scalar()));
  b.output_exprs.emplace("c", signal_ref(p + "::e", SignalKind::Input));
  return b;
}

inline BlockIr model_gain() {
  const std::string p = "Root.sub.gain";
  BlockIr b;
  b.name = "gain";
  b.type_id = "Gain";
  add_decl(b.inputs, model_decl(p, "u", SignalKind::Input, Dimension::scalar()));
  add_decl(b.inputs, model_decl(p, "v", SignalKind::Input, Dimension::scalar()));
  add_decl(b.outputs, model_decl(p, "y", SignalKind::Output, Dimension::scalar()));
  PortDecl g = model_decl(p, "g", SignalKind::Param, Dimension::vector(3));
  g.default_value = JsonValue("g0");
  add_decl(b.params, std::move(g));
  b.output_exprs.emplace("y", binary("add", signal_ref(p + "::u", SignalKind::Input),
                                     signal_ref(p + "::v", SignalKind::Input)));
  return b;
}

inline BlockIr model_z() {
  const std::string p = "Root.sub.inner.z";
  BlockIr b;
  b.name = "z";
  b.type_id = "Source";
  add_decl(b.outputs, model_decl(p, "o", SignalKind::Output, Dimension::scalar()));
  PortDecl q = model_decl(p, "q", SignalKind::State, Dimension::scalar());
  q.default_value = JsonValue(0.25);
  add_decl(b.states, std::move(q));
  b.output_exprs.emplace("o", signal_ref(p + "::q", SignalKind::State));
  return b;
}

inline SystemIr hierarchical_model() {
  SystemIr inner;
  inner.name = "inner";
  inner.blocks.emplace("Root.sub.inner.z", model_z());
  inner.system_outputs.push_back(
      model_system_port("Root.sub.inner::io", Dimension::scalar(), SignalKind::SystemOutput, 5));
  inner.connections.push_back({"Root.sub.inner.z::o", "Root.sub.inner::io"});

  SystemIr sub;
  sub.name = "sub";
  sub.blocks.emplace("Root.sub.gain", model_gain());
  sub.system_inputs.push_back(model_system_port("Root.sub::s_in", Dimension::scalar(), SignalKind::SystemInput, 3));
  sub.system_outputs.push_back(
      model_system_port("Root.sub::s_out", Dimension::scalar(), SignalKind::SystemOutput, 4));
  sub.connections.push_back({"Root.sub::s_in", "Root.sub.gain::u"});
  sub.connections.push_back({"Root.sub.inner::io", "Root.sub.gain::v"});
  sub.connections.push_back({"Root.sub.gain::y", "Root.sub::s_out"});
  sub.subsystems.emplace("inner", std::move(inner));

  SystemIr aux;
  aux.name = "aux";

  SystemIr root;
  root.name = "model";
  root.system_inputs.push_back(model_system_port("Root::w", Dimension::vector(2), SignalKind::SystemInput, 1));
  root.system_inputs.push_back(model_system_port("Root::U", Dimension::scalar(), SignalKind::SystemInput, 2));
  root.blocks.emplace("Root.plant", model_plant());
  root.blocks.emplace("Root.ctl", model_ctl());
  root.subsystems.emplace("sub", std::move(sub));
  root.subsystems.emplace("aux", std::move(aux));
  root.system_outputs.push_back(model_system_port("Root::y2", Dimension::vector(2), SignalKind::SystemOutput, 6));
  root.system_outputs.push_back(model_system_port("Root::y1", Dimension::scalar(), SignalKind::SystemOutput, 7));
  root.connections.push_back({"Root::w", "Root.plant::a"});
  root.connections.push_back({"Root.ctl::c", "Root.plant::b"});
  root.connections.push_back({"Root.plant::y", "Root.ctl::e"});
  root.connections.push_back({"Root::U", "Root.sub::s_in"});
  root.connections.push_back({"Root.sub::s_out", "Root::y1"});
  root.connections.push_back({"Root.plant::y", "Root::y2"});
  return root;
}

}  // namespace kestavo::test
