#pragma once
// Where each port of a variable space sits in that space's flat vector.

#include <cstdint>
#include <utility>
#include <vector>

#include "error/kestavo_error.hpp"
#include "model/ids.hpp"
#include "model/types.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

// The layout of one flat vector: each port's start, counted in elements, and
// its shape. Stretches follow each other without gaps in the order laid out.
struct SignalMapping {
  SortedMap<PortId, std::pair<std::uint64_t, Dimension>> port_layout;
  std::uint64_t total_size = 0;

  // Built by the layout pass (compiler/layout.hpp).

  friend bool operator==(const SignalMapping&, const SignalMapping&) = default;
};

struct ManifoldMapping {
  SortedMap<PortId, Manifold> port_manifolds;

  static ManifoldMapping from_ports(const std::vector<std::pair<PortId, Manifold>>& ports);

  friend bool operator==(const ManifoldMapping&, const ManifoldMapping&) = default;
};

struct VectorLayout {
  SignalMapping continuous_states;    // every State port, stored shapes
  SignalMapping continuous_tangents;  // the same ports, tangent shapes
  SignalMapping discrete_states;
  SignalMapping parameters;
  SignalMapping inputs;   // the root system's inputs, by name
  SignalMapping outputs;  // the root system's outputs, by name
  ManifoldMapping continuous_manifolds;

  friend bool operator==(const VectorLayout&, const VectorLayout&) = default;
};

}  // namespace kestavo
