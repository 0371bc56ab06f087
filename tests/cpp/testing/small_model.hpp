#pragma once
// A small model that passes validation, for the slice and driver tests:
//
//   Root::in -> Root.a (input in, output y = 2 * in)
//   Root.a::y -> Root.b (input v, state x with dx = v, output z = x)
//   Root.b::z -> Root::out
//
// `add_small_model_query` adds the Jacobian block Root.jac asking for
// d Root.a::y / d Root::in, as the builder declares one.

#include <string>
#include <utility>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"
#include "testing/system_ir_support.hpp"

namespace kestavo::test {

inline BlockIr small_block(const char* name, const char* type_id) {
  BlockIr b;
  b.name = name;
  b.type_id = type_id;
  return b;
}

inline void add_small_decl(PortDeclMap& map, PortDecl decl) {
  std::string key = decl.port.name;
  map.emplace(std::move(key), std::move(decl));
}

inline SystemIr small_model() {
  SystemIr root;
  root.name = "small";
  PortIr in = system_port("Root::in");
  in.signal_kind = SignalKind::SystemInput;
  root.system_inputs.push_back(std::move(in));
  PortIr out = system_port("Root::out");
  out.signal_kind = SignalKind::SystemOutput;
  root.system_outputs.push_back(std::move(out));

  BlockIr a = small_block("a", "Gain");
  add_small_decl(a.inputs, port_decl("Root.a::in", SignalKind::Input));
  add_small_decl(a.outputs, port_decl("Root.a::y", SignalKind::Output));
  a.output_exprs.emplace("y", binary("mul", scalar_literal(2.0), signal_ref("Root.a::in", SignalKind::Input)));
  root.blocks.emplace("Root.a", std::move(a));

  BlockIr b = small_block("b", "Plant");
  add_small_decl(b.inputs, port_decl("Root.b::v", SignalKind::Input));
  add_small_decl(b.states, port_decl("Root.b::x", SignalKind::State, Dimension::scalar(), Manifold::Euclidean));
  add_small_decl(b.outputs, port_decl("Root.b::z", SignalKind::Output));
  b.output_exprs.emplace("z", signal_ref("Root.b::x", SignalKind::State));
  b.dynamics.emplace("Root.b::x", signal_ref("Root.b::v", SignalKind::Input));
  root.blocks.emplace("Root.b", std::move(b));

  root.connections.push_back({"Root::in", "Root.a::in"});
  root.connections.push_back({"Root.a::y", "Root.b::v"});
  root.connections.push_back({"Root.b::z", "Root::out"});
  return root;
}

inline JacobianRequestIr small_model_request(const std::string& output = "Root.a::y",
                                             const std::string& wrt = "Root::in") {
  JacobianRequestIr request;
  request.name = "jac";
  request.scope_path = "Root";
  request.block_path = "Root.jac";
  request.result_path = "Root.jac::value";
  request.output_path = output;
  request.wrt_path = wrt;
  return request;
}

inline void add_small_model_query(SystemIr& root, JacobianRequestIr request = small_model_request()) {
  BlockIr jac = small_block("jac", "Jacobian");
  add_small_decl(jac.outputs, port_decl(request.result_path, SignalKind::Output));
  jac.jacobian = std::move(request);
  root.blocks.emplace("Root.jac", std::move(jac));
}

// The small model with its query, a resource and an effect.
inline SystemIr small_model_with_everything() {
  SystemIr root = small_model();
  add_small_model_query(root);
  root.resources.emplace("Root.table", full_resource_ir());
  BlockIr& a = root.blocks.at("Root.a");
  a.effects.emplace("heat", signal_ref("Root.a::in", SignalKind::Input));
  a.effect_output_paths.emplace("heat", "Root::heat");
  return root;
}

}  // namespace kestavo::test
