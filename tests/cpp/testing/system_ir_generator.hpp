#pragma once
// Generates large, well-formed system descriptions for benchmarks and tests:
// a root with a few subsystems, each holding a feed-forward chain of blocks
// wired from the subsystem's input to its output, plus a few resources.
// Every key and path follows the builder's rules, so the result also suits
// validation and compilation.
//
// Blocks alternate between two types:
//   "Integrator": input u, parameter gain, state x, output y;
//                 y = x, dx/dt = gain * u - x (two expressions)
//   "Gain":       input u, parameter k, output y; y = k * u (one expression)
// Every signal is Vector(3) except the scalar parameters.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ir/expr.hpp"
#include "ir/system_ir.hpp"
#include "model/path.hpp"

namespace kestavo::test {

struct GeneratedSystemShape {
  std::size_t blocks = 100000;             // in total, spread evenly over the subsystems
  std::size_t subsystems = 4;              // at least one
  std::size_t resources_per_subsystem = 2;
};

namespace generated_detail {

// numbered("b", i) trips a false -Wrestrict of g++ 12 at -O3.
inline std::string numbered(const char* prefix, std::size_t i) {
  std::string out(prefix);
  out += std::to_string(i);
  return out;
}

inline PortDecl port(const std::string& block_path, const char* name, SignalKind kind, Dimension dim) {
  PortDecl d;
  d.port.name = name;
  d.port.path = make_port_path(block_path, name);
  d.port.dim = dim;
  d.kind = kind;
  d.port.set_unit(kind == SignalKind::Param ? "" : "m");
  if (kind == SignalKind::State) d.manifold = Manifold::Euclidean;
  if (kind == SignalKind::Param) d.default_value = JsonValue(2.5);
  return d;
}

inline ExprNode ref(const PortDecl& d) {
  ExprNode::Signal s;
  s.name = d.port.name;
  s.path = d.port.path;
  s.signal_kind = d.kind;
  s.dim = d.port.dim;
  s.dtype = d.port.dtype;
  s.unit = d.port.unit();
  return ExprNode(std::move(s));
}

inline ExprNode op(const char* name, ExprNode a, ExprNode b) {
  ExprNode::Expr e;
  e.op = name;
  e.args.reserve(2);
  e.args.push_back(std::move(a));
  e.args.push_back(std::move(b));
  return ExprNode(std::move(e));
}

inline PortIr system_port(const std::string& system_path, const char* name, SignalKind kind) {
  PortIr p;
  p.port.name = name;
  p.port.path = make_port_path(system_path, name);
  p.port.dim = Dimension::vector(3);
  p.signal_kind = kind;
  return p;
}

inline BlockIr block(const std::string& block_path, std::string name, bool integrator) {
  BlockIr b;
  b.name = std::move(name);
  b.type_id = integrator ? "Integrator" : "Gain";
  const Dimension v3 = Dimension::vector(3);
  PortDecl u = port(block_path, "u", SignalKind::Input, v3);
  PortDecl y = port(block_path, "y", SignalKind::Output, v3);
  PortDecl k = port(block_path, integrator ? "gain" : "k", SignalKind::Param, Dimension::scalar());
  if (integrator) {
    PortDecl x = port(block_path, "x", SignalKind::State, v3);
    b.output_exprs.emplace("y", ref(x));
    b.dynamics.emplace(x.port.path, op("sub", op("mul", ref(k), ref(u)), ref(x)));
    b.states.emplace("x", std::move(x));
  } else {
    b.output_exprs.emplace("y", op("mul", ref(k), ref(u)));
  }
  b.inputs.emplace("u", std::move(u));
  b.outputs.emplace("y", std::move(y));
  b.params.emplace(k.port.name, std::move(k));
  return b;
}

inline ResourceIr resource(const std::string& system_path, std::size_t i) {
  ResourceIr r;
  r.name = numbered("table", i);
  r.path = make_block_path(system_path, r.name);
  r.data = JsonValue(JsonValue::Object{{"grid_points", JsonValue::Array{0.0, 0.5, 1.0}},
                                       {"values", JsonValue::Array{1.0, 2.0, 4.0}}});
  r.input_dims = {Dimension::scalar()};
  r.output_dim = Dimension::scalar();
  r.method = "linear";
  return r;
}

}  // namespace generated_detail

inline SystemIr generate_system_ir(const GeneratedSystemShape& shape = {}) {
  using namespace generated_detail;
  const std::string root_path = "Root";
  const std::size_t subsystems = shape.subsystems == 0 ? 1 : shape.subsystems;
  SystemIr root;
  root.name = "generated";
  root.system_inputs.push_back(system_port(root_path, "u", SignalKind::SystemInput));
  root.system_outputs.push_back(system_port(root_path, "y", SignalKind::SystemOutput));
  for (std::size_t s = 0; s < subsystems; ++s) {
    const std::string local = numbered("s", s);
    const std::string path = make_block_path(root_path, local);
    SystemIr sub;
    sub.name = local;
    sub.system_inputs.push_back(system_port(path, "u", SignalKind::SystemInput));
    sub.system_outputs.push_back(system_port(path, "y", SignalKind::SystemOutput));
    const std::size_t count = shape.blocks / subsystems + (s < shape.blocks % subsystems ? 1 : 0);
    std::string previous = make_port_path(path, "u");
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = numbered("b", i);
      std::string block_path = make_block_path(path, name);
      sub.connections.push_back({previous, make_port_path(block_path, "u")});
      previous = make_port_path(block_path, "y");
      sub.blocks.emplace(block_path, block(block_path, std::move(name), i % 2 == 0));
    }
    sub.connections.push_back({previous, make_port_path(path, "y")});
    for (std::size_t r = 0; r < shape.resources_per_subsystem; ++r) {
      ResourceIr res = resource(path, r);
      std::string key = res.path;
      sub.resources.emplace(std::move(key), std::move(res));
    }
    root.connections.push_back({make_port_path(root_path, "u"), make_port_path(path, "u")});
    if (s == 0) root.connections.push_back({make_port_path(path, "y"), make_port_path(root_path, "y")});
    root.subsystems.emplace(local, std::move(sub));
  }
  return root;
}

}  // namespace kestavo::test

namespace kestavo::test {

// A wide tree: every system holds one block and up to `fanout` subsystems,
// `blocks` systems (and blocks) in all, filled level by level. Each system
// has an input u and an output y, and passes its value through its
// subsystems, one after the other, then through its own block:
//   u -> child 1 -> ... -> child k -> block -> y
// so every connection but the root's runs through subsystem ports.
inline SystemIr generate_tree_system_ir(std::size_t blocks, std::size_t fanout = 8) {
  using namespace generated_detail;
  if (fanout == 0) fanout = 1;
  std::vector<SystemIr> systems(blocks == 0 ? 1 : blocks);
  std::vector<std::string> paths(systems.size());
  paths[0] = "Root";
  // Children of system i: fanout * i + 1 ... fanout * i + fanout.
  for (std::size_t i = 0; i < systems.size(); ++i) {
    SystemIr& s = systems[i];
    const std::string& path = paths[i];
    s.name = i == 0 ? "tree" : path.substr(path.rfind('.') + 1);
    s.system_inputs.push_back(system_port(path, "u", SignalKind::SystemInput));
    s.system_outputs.push_back(system_port(path, "y", SignalKind::SystemOutput));
    std::string previous = make_port_path(path, "u");
    for (std::size_t c = 1; c <= fanout && fanout * i + c < systems.size(); ++c) {
      const std::size_t child = fanout * i + c;
      paths[child] = make_block_path(path, numbered("s", c));
      s.connections.push_back({previous, make_port_path(paths[child], "u")});
      previous = make_port_path(paths[child], "y");
    }
    if (blocks > 0) {
      std::string block_path = make_block_path(path, "b");
      s.connections.push_back({previous, make_port_path(block_path, "u")});
      previous = make_port_path(block_path, "y");
      s.blocks.emplace(block_path, block(block_path, "b", i % 2 == 0));
    }
    s.connections.push_back({previous, make_port_path(path, "y")});
  }
  // Children into parents, deepest first, so that every subtree is complete
  // when it moves.
  for (std::size_t i = systems.size(); i-- > 1;) {
    const std::size_t parent = (i - 1) / fanout;
    std::string key = systems[i].name;
    systems[parent].subsystems.emplace(std::move(key), std::move(systems[i]));
  }
  return std::move(systems[0]);
}

}  // namespace kestavo::test
