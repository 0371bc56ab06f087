#pragma once
// Identifiers in the plan's CBOR forms: one id as the map {"idx", "version"}
// (model/ids_cbor.hpp, normalised on reading), and the five containers that
// carry them: lists of ids, maps keyed by ids, lists of [text, id] pairs,
// lists of [id, id or null] pairs, and maps from text to id (the plan's
// `signal_to_port`). The codecs serve as field codecs of record field lists
// and as element codecs (codec/cbor_containers.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/cbor_containers.hpp"
#include "model/ids.hpp"
#include "model_codec/ids_cbor.hpp"
#include "plan/execution_plan.hpp"
#include "plan/materialized_maps.hpp"

namespace kestavo {

// One id. A byte of a byte-string list is refused where the id record
// ("struct BlockId", "struct PortId") was due.
template <class Tag>
struct IdCodec {
  using value_type = SlotKey<Tag>;
  static void write(CborWriter& w, SlotKey<Tag> id) { write_id(w, id); }
  static CborResult<SlotKey<Tag>> read(CborReader& r) { return read_id<Tag>(r); }
  static CborResult<SlotKey<Tag>> read_byte(std::uint8_t b) {
    return fail(byte_refusal(b, std::string("struct ") + Tag::name));
  }
};

// An id or nothing: null when absent; null or undefined (no tag before it)
// reads as absent, anything else as an id.
template <class Tag>
struct OptionalIdCodec {
  using value_type = std::optional<SlotKey<Tag>>;
  static void write(CborWriter& w, const std::optional<SlotKey<Tag>>& id) {
    w.optional(id, [](CborWriter& ww, SlotKey<Tag> v) { write_id(ww, v); });
  }
  static CborResult<std::optional<SlotKey<Tag>>> read(CborReader& r) {
    if (KS_TRY(r.read_absent())) return std::optional<SlotKey<Tag>>();
    return std::optional<SlotKey<Tag>>(KS_TRY(read_id<Tag>(r)));
  }
  static CborResult<std::optional<SlotKey<Tag>>> read_byte(std::uint8_t b) {
    return fail(IdCodec<Tag>::read_byte(b).error());
  }
};

using BlockIdCodec = IdCodec<BlockIdTag>;
using PortIdCodec = IdCodec<PortIdTag>;

// A list of ids (execution order, schedule order, graph nodes).
using BlockIdListCodec = ListCodec<BlockIdCodec>;

// A map keyed by ids, each key the id map, values by ValC.
template <class Tag, class ValC>
using IdKeyedMapCodec = MapCodec<SortedMap<SlotKey<Tag>, typename ValC::value_type>, IdCodec<Tag>, ValC>;

// A list of [text, id] pairs (named ports of block contexts, the root's
// input ports).
using NamedPortListCodec = ListCodec<PairCodec<NamedPort, TextCodec, PortIdCodec>>;

// A list of [id, id or null] pairs (the root's output routes).
using PortRoute = std::pair<PortId, std::optional<PortId>>;
using PortRouteListCodec = ListCodec<PairCodec<PortRoute, PortIdCodec, OptionalIdCodec<PortIdTag>>>;

// A map from text to id (the plan's `signal_to_port`). Keys are text
// strings only, of any length; read as MapCodec reads one.
struct SignalToPortCodec {
  using value_type = PortPathMap;
  static void write(CborWriter& w, const PortPathMap& map);
  static CborResult<PortPathMap> read(CborReader& r);
  static CborResult<PortPathMap> read_byte(std::uint8_t b) { return fail(byte_refusal(b, "map")); }
};

// The plan's `signal_to_port` value (after its key).
void write_signal_to_port(CborWriter& w, const PortPathMap& map);
CborResult<PortPathMap> read_signal_to_port(CborReader& r);

}  // namespace kestavo
