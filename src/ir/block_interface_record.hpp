#pragma once
// The field list of an interface's separate records (codec/record.hpp),
// shared by its general CBOR reader (ir/block_interface_cbor.cpp, where the
// entries' field lists stand) and its Python view.

#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/block_interface.hpp"

namespace kestavo {

// A map from port key (a text) to entry record.
template <class Spec>
using PortSpecMapCodec = MapCodec<PortSpecMap<Spec>, TextCodec, RecordCborCodec<Spec>>;

template <>
struct RecordFields<BlockInterfaceSpecs> {
  static constexpr auto fields = std::tuple{
      field<PortSpecMapCodec<InputSpec>>("inputs", &BlockInterfaceSpecs::inputs, kRequired),
      field<PortSpecMapCodec<OutputSpec>>("outputs", &BlockInterfaceSpecs::outputs, kRequired),
      field<PortSpecMapCodec<StateSpec>>("states", &BlockInterfaceSpecs::states, kRequired),
      field<PortSpecMapCodec<DiscreteStateSpec>>("discrete_states", &BlockInterfaceSpecs::discrete_states, kRequired),
      field<PortSpecMapCodec<ParamSpec>>("params", &BlockInterfaceSpecs::params, kRequired),
  };
};

}  // namespace kestavo
