#pragma once
// The block interface's field list (codec/record.hpp), shared by its CBOR
// form (ir/block_interface_cbor.cpp, where the entries' field lists stand)
// and its Python view.

#include <string>
#include <tuple>
#include <utility>

#include "codec/record.hpp"
#include "ir/block_interface.hpp"

namespace kestavo {

// A map from port key (a text) to entry record.
template <class Spec>
struct PortSpecMapCodec {
  static void write(CborWriter& w, const PortSpecMap<Spec>& map) {
    w.map(map.size());
    for (const auto& [key, spec] : map) {
      w.text(key);
      write_record_cbor(w, spec);
    }
  }
  static CborResult<PortSpecMap<Spec>> read(CborReader& r) {
    CborMapCursor cursor = KS_TRY(r.begin_map());
    PortSpecMap<Spec> map;
    for (;;) {
      const bool more = KS_TRY(r.next_entry(cursor));
      if (!more) break;
      std::string key = KS_TRY(r.read_text());
      map.insert_or_assign(map.end(), std::move(key), KS_TRY(read_record_cbor<Spec>(r)));
    }
    return map;
  }
};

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
