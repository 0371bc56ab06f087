#pragma once
// The port contract of one block, derived from its description: per port its
// name, shape, element type, unit and description; outputs also where their
// value comes from, continuous states their manifold, parameters their
// default. Entries stand under the key of their declaration in the block,
// which may differ from the declared name.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "codec/json_value.hpp"
#include "ir/output_source.hpp"
#include "model/types.hpp"

namespace kestavo {

struct BlockIr;

struct InputSpec {
  std::string name;
  Dimension dim;
  DType dtype = DType::Float;
  std::string unit;
  std::string description;

  friend bool operator==(const InputSpec&, const InputSpec&) = default;
};

struct OutputSpec {
  std::string name;
  Dimension dim;
  DType dtype = DType::Float;
  std::string unit;
  std::string description;
  OutputSource source = OutputSource::State;

  friend bool operator==(const OutputSpec&, const OutputSpec&) = default;
};

struct StateSpec {
  std::string name;
  Dimension dim;
  DType dtype = DType::Float;
  std::string unit;
  std::string description;
  Manifold manifold = Manifold::Euclidean;

  friend bool operator==(const StateSpec&, const StateSpec&) = default;
};

struct DiscreteStateSpec {
  std::string name;
  Dimension dim;
  DType dtype = DType::Float;
  std::string unit;
  std::string description;

  friend bool operator==(const DiscreteStateSpec&, const DiscreteStateSpec&) = default;
};

struct ParamSpec {
  std::string name;
  Dimension dim;
  DType dtype = DType::Float;
  std::string unit;
  std::string description;
  // Written under the key "default" (a reserved word here).
  std::optional<JsonValue> default_value;

  friend bool operator==(const ParamSpec&, const ParamSpec&) = default;
};

template <class Spec>
using PortSpecMap = std::map<std::string, Spec, std::less<>>;

struct BlockInterface {
  PortSpecMap<InputSpec> inputs;
  PortSpecMap<OutputSpec> outputs;
  PortSpecMap<StateSpec> states;
  PortSpecMap<DiscreteStateSpec> discrete_states;
  PortSpecMap<ParamSpec> params;

  // Never fails and leaves `block` unchanged. An output reads "input" when
  // the block carries a Jacobian request, or when its expression (looked up
  // by the output's key, outputs' own expressions followed) reads the path of
  // one of the block's own input declarations; otherwise "state".
  static BlockInterface from_block_ir(const BlockIr& block);

  friend bool operator==(const BlockInterface&, const BlockInterface&) = default;
};

}  // namespace kestavo
