#pragma once
// The signal mapping's field list (codec/record.hpp), shared by its CBOR form
// and its Python view.

#include <cstdint>
#include <tuple>
#include <utility>

#include "artifact/id_containers.hpp"
#include "artifact/vector_layout_cbor.hpp"
#include "codec/record.hpp"
#include "plan/vector_layout.hpp"

namespace kestavo {

using PortLayoutCodec = MapCodec<SortedMap<PortId, std::pair<std::uint64_t, Dimension>>, PortIdCodec,
                                      OffsetShapeCodec<std::pair<std::uint64_t, Dimension>>>;

template <>
struct RecordFields<SignalMapping> {
  static constexpr auto fields = std::tuple{
      field<PortLayoutCodec>("port_layout", &SignalMapping::port_layout, kRequired),
      field<U64Codec>("total_size", &SignalMapping::total_size, kRequired),
  };
};

}  // namespace kestavo
