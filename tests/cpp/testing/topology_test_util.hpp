#pragma once
// Unwrapping results in topology tests: a failure ends the test with the
// error's text instead of touching an empty value.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "error/kestavo_error.hpp"
#include "topology/topology.hpp"

namespace kestavo::test {

template <class T>
T must(Result<T> r) {
  if (!r.ok()) throw std::runtime_error("unexpected error: " + r.error().debug());
  return std::move(r).value();
}

inline void must(Result<void> r) {
  if (!r.ok()) throw std::runtime_error("unexpected error: " + r.error().debug());
}

// "Variant { fields }" of the error, or "ok".
template <class T>
std::string error_debug(const Result<T>& r) {
  return r.ok() ? std::string("ok") : r.error().debug();
}

template <class T>
std::string error_message(const Result<T>& r) {
  return r.ok() ? std::string("ok") : r.error().message();
}

// The debug text of the error for connections among system ports that loop
// back without reaching a driving port.
inline std::string cycle_text(const std::string& src, int src_idx, const std::string& tgt, int tgt_idx) {
  return "ConnectionError { src_port_name: \"" + src + "\", src_port_id: PortId(" + std::to_string(src_idx) +
         "v1), tgt_port_name: \"" + tgt + "\", tgt_port_id: PortId(" + std::to_string(tgt_idx) +
         "v1), reason: \"Connections among system ports form a cycle without a driving port.\" }";
}

// Connections among system ports that form a cycle without a driving
// port, shared by the source walk's and the routing's tests: each builds its
// cycle and returns the port whose source is asked for; `debug` is the
// error that names the cycle.
struct SystemPortCycle {
  const char* name;
  PortId (*build)(Topology&);
  std::string debug;
};

inline std::vector<SystemPortCycle> system_port_cycles() {
  static const Dimension kS = Dimension();
  static constexpr DType kF = DType::Float;
  return {
      {"self",
       [](Topology& t) {
         const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
         const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
         must(t.connect(a, a));
         return a;
       },
       cycle_text("Root.sub::a", 1, "Root.sub::a", 1)},
      // Resolving b: b is fed by a, a by b; b is reached again and feeds a.
      // Routing takes a first: its source b is fed by a, which is fed by b.
      {"pair",
       [](Topology& t) {
         const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
         const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
         const PortId b = must(t.add_input_to_system(sub, "b", kS, kF));
         must(t.connect(b, a));
         must(t.connect(a, b));
         return b;
       },
       cycle_text("Root.sub::b", 2, "Root.sub::a", 1)},
      {"input_and_output",
       [](Topology& t) {
         const SystemId sub = must(t.add_subsystem(t.root(), "sub"));
         const PortId a = must(t.add_input_to_system(sub, "a", kS, kF));
         const PortId y = must(t.add_output_to_system(sub, "y", kS, kF));
         must(t.connect(a, y));
         must(t.connect(y, a));
         return y;
       },
       cycle_text("Root.sub::y", 2, "Root.sub::a", 1)},
      // A walk that enters a cycle from outside names the first repeat.
      {"tail_into_root_cycle",
       [](Topology& t) {
         const PortId a = must(t.add_input_to_system(t.root(), "a", kS, kF));
         const PortId y = must(t.add_output_to_system(t.root(), "y", kS, kF));
         const PortId z = must(t.add_output_to_system(t.root(), "z", kS, kF));
         must(t.connect(a, y));
         must(t.connect(y, a));
         must(t.connect(y, z));
         return z;
       },
       cycle_text("Root::y", 2, "Root::a", 1)},
  };
}

}  // namespace kestavo::test
