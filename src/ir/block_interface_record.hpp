#pragma once
// The block interface's field list (codec/record.hpp), shared by its CBOR
// form (ir/block_interface_cbor.cpp, where the entries' field lists stand)
// and its Python view.

#include <tuple>

#include "codec/cbor_containers.hpp"
#include "codec/record.hpp"
#include "ir/block_interface.hpp"

namespace kestavo {

// A map from port key (a text) to entry record.
template <class Spec>
using PortSpecMapCodec = SortedMapCodec<PortSpecMap<Spec>, TextCodec, RecordCborCodec<Spec>>;

template <>
struct RecordFields<BlockInterface> {
  static constexpr auto fields = std::tuple{
      field<PortSpecMapCodec<InputSpec>>("inputs", &BlockInterface::inputs, kRequired),
      field<PortSpecMapCodec<OutputSpec>>("outputs", &BlockInterface::outputs, kRequired),
      field<PortSpecMapCodec<StateSpec>>("states", &BlockInterface::states, kRequired),
      field<PortSpecMapCodec<DiscreteStateSpec>>("discrete_states", &BlockInterface::discrete_states, kRequired),
      field<PortSpecMapCodec<ParamSpec>>("params", &BlockInterface::params, kRequired),
  };
};

}  // namespace kestavo
