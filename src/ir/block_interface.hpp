#pragma once
// The port contract of one block, derived from its description: per port its
// name, shape, element type, unit and description; outputs also where their
// value comes from, continuous states their manifold, parameters their
// default. Entries stand under the key of their declaration in the block,
// which may differ from the declared name.

#include <optional>
#include <string>

#include "codec/json_value.hpp"
#include "ir/output_source.hpp"
#include "model/types.hpp"
#include "support/sorted_map.hpp"

namespace kestavo {

struct BlockIr;

// An entry's port fields: those of a port but its path, which an entry has
// no use for (it stands under its key in its block's interface).
struct EntryPort {
  std::string name{};
  Dimension dim{};
  DType dtype = DType::Float;
  std::string unit{};
  std::string description{};

  friend bool operator==(const EntryPort&, const EntryPort&) = default;
};

// Each entry holds its port's fields and adds its own.
struct InputSpec {
  EntryPort port{};

  friend bool operator==(const InputSpec&, const InputSpec&) = default;
};

struct OutputSpec {
  EntryPort port{};
  OutputSource source = OutputSource::State;

  friend bool operator==(const OutputSpec&, const OutputSpec&) = default;
};

struct StateSpec {
  EntryPort port{};
  Manifold manifold = Manifold::Euclidean;

  friend bool operator==(const StateSpec&, const StateSpec&) = default;
};

struct DiscreteStateSpec {
  EntryPort port{};

  friend bool operator==(const DiscreteStateSpec&, const DiscreteStateSpec&) = default;
};

struct ParamSpec {
  EntryPort port{};
  // Written under the key "default" (a reserved word here).
  std::optional<JsonValue> default_value{};

  friend bool operator==(const ParamSpec&, const ParamSpec&) = default;
};

// Entries by port key, held as one sorted vector (an interface is built once
// and then only looked up and walked in key order).
template <class Spec>
using PortSpecMap = SortedMap<std::string, Spec>;

struct BlockInterface {
  PortSpecMap<InputSpec> inputs;
  PortSpecMap<OutputSpec> outputs;
  PortSpecMap<StateSpec> states;
  PortSpecMap<DiscreteStateSpec> discrete_states;
  PortSpecMap<ParamSpec> params;

  // Never fails and leaves `block` unchanged. An output reads "input" when
  // the block carries a Jacobian request, or when its expression (looked up
  // by the output's key, outputs' own expressions followed) reads the path of
  // one of the block's own input declarations; otherwise "state". A read of
  // another output of the block (by its stored path) that has an expression
  // counts what that expression reads, through any number of outputs.
  // Allocation failure propagates as std::bad_alloc (nothing aborts).
  static BlockInterface from_block_ir(const BlockIr& block);
  // The same; `output_cycle` tells whether the block's output expressions
  // read one another in a cycle (an algebraic loop of the block alone).
  static BlockInterface from_block_ir(const BlockIr& block, bool& output_cycle);

  friend bool operator==(const BlockInterface&, const BlockInterface&) = default;
};

// Interfaces by block path, ordered so that writing is the same on every run.
using BlockInterfaceMap = SortedMap<std::string, BlockInterface>;

}  // namespace kestavo
