#pragma once
// Identifiers in the plan's CBOR forms: one id as the map {"idx", "version"}
// (model_codec/ids_cbor.hpp, normalised on reading), and the containers that
// carry them: lists of ids, maps keyed by ids, lists of [id, id or null]
// pairs, and maps from text to id (the plan's `signal_to_port`); lists of
// [text, id] pairs are NamedPortListCodec (plan/execution_plan.hpp). The codecs serve as field codecs of record field lists
// and as element codecs (codec/cbor_containers.hpp).

#include <optional>
#include <utility>

#include "codec/cbor_containers.hpp"
#include "codec/packed_records.hpp"
#include "model/ids.hpp"
#include "model_codec/ids_cbor.hpp"

namespace kestavo {

// A list of ids (execution order, schedule order, graph nodes).
using BlockIdListCodec = ListCodec<BlockIdCodec>;

// A map keyed by ids, each key the id map, values by ValC.
template <class Tag, class ValC>
using IdKeyedMapCodec = MapCodec<SortedMap<SlotKey<Tag>, typename ValC::value_type>, IdCodec<Tag>, ValC>;

// A list of [id, id or null] pairs (the root's output routes).
using PortRoute = std::pair<PortId, std::optional<PortId>>;
using PortRouteListCodec = ListCodec<PairCodec<PortRoute, PortIdCodec, OptionalIdCodec<PortIdTag>>>;

// A map from text to id (the plan's `signal_to_port`). Keys are text
// strings only, of any length; read as MapCodec reads one.
using SignalToPortCodec = PackedMapCodec<BareValue<PortIdCodec>>;

}  // namespace kestavo
