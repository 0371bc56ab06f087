#pragma once
// The port contract of one block, derived from its description: per port its
// name, shape, element type, unit and description; outputs also where their
// value comes from, continuous states their manifold, parameters their
// default. Entries stand under the key of their declaration in the block,
// which may differ from the declared name.
//
// Each record below is described once, by the field list beside it
// (codec/record.hpp); its CBOR form, the plan's compact table of interfaces
// (PackedMap, codec/packed_records.hpp), the reading of that table's
// written form and the Python view all follow from those lists.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "codec/cbor_containers.hpp"
#include "codec/json_value.hpp"
#include "codec/packed_records.hpp"
#include "codec/record.hpp"
#include "ir/output_source.hpp"
#include "model/types.hpp"
#include "model_codec/types_cbor.hpp"
#include "model_codec/types_json.hpp"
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

// The port fields every entry begins with; the shape in its tagged form
// ({"Vector": 3}).
template <class Spec>
constexpr auto kEntryPortFields = std::tuple{
    field<TextCodec>("name", &Spec::port, &EntryPort::name, kRequired),
    field<TaggedDimCodec>("dim", &Spec::port, &EntryPort::dim, kRequired),
    field<EnumNameCodec<DType, kDTypeNames>>("dtype", &Spec::port, &EntryPort::dtype, kRequired),
    field<TextCodec>("unit", &Spec::port, &EntryPort::unit, kRequired),
    field<TextCodec>("description", &Spec::port, &EntryPort::description, kRequired),
};

// How many port fields every entry begins with.
template <class Spec>
inline constexpr std::size_t kEntryPortFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(kEntryPortFields<Spec>)>>;

// Each entry holds its port's fields and adds its own.
struct InputSpec {
  EntryPort port{};

  friend bool operator==(const InputSpec&, const InputSpec&) = default;
};

template <>
struct RecordFields<InputSpec> {
  static constexpr auto fields = kEntryPortFields<InputSpec>;
};

struct OutputSpec {
  EntryPort port{};
  OutputSource source = OutputSource::State;

  friend bool operator==(const OutputSpec&, const OutputSpec&) = default;
};

// An output source as a text only ("state" or "input"): unlike other
// enumerations, no one-entry map.
struct OutputSourceCodec {
  static constexpr std::string_view written_kind = "names";
  using value_type = OutputSource;
  static constexpr const auto& written_names = kOutputSourceNames;
  static void write(CborWriter& w, OutputSource s) { w.text(name_of(s)); }
  static CborResult<OutputSource> read(CborReader& r) { return read_written_first<OutputSourceCodec>(r); }
  static CborResult<OutputSource> read_general(CborReader& r);
  static bool take(WrittenCursor& c, OutputSource& s) { return c.name(kOutputSourceNames, s); }
};

template <>
struct RecordFields<OutputSpec> {
  static constexpr auto fields = std::tuple_cat(
      kEntryPortFields<OutputSpec>, std::tuple{field<OutputSourceCodec>("source", &OutputSpec::source, kRequired)});
};

struct StateSpec {
  EntryPort port{};
  Manifold manifold = Manifold::Euclidean;

  friend bool operator==(const StateSpec&, const StateSpec&) = default;
};

template <>
struct RecordFields<StateSpec> {
  static constexpr auto fields = std::tuple_cat(
      kEntryPortFields<StateSpec>,
      std::tuple{field<EnumNameCodec<Manifold, kManifoldNames>>("manifold", &StateSpec::manifold, kRequired)});
};

struct DiscreteStateSpec {
  EntryPort port{};

  friend bool operator==(const DiscreteStateSpec&, const DiscreteStateSpec&) = default;
};

template <>
struct RecordFields<DiscreteStateSpec> {
  static constexpr auto fields = kEntryPortFields<DiscreteStateSpec>;
};

struct ParamSpec {
  EntryPort port{};
  // Written under the key "default" (a reserved word here).
  std::optional<JsonValue> default_value{};

  friend bool operator==(const ParamSpec&, const ParamSpec&) = default;
};

// The default is optional: missing, null or undefined all read as none.
template <>
struct RecordFields<ParamSpec> {
  static constexpr auto fields = std::tuple_cat(
      kEntryPortFields<ParamSpec>, std::tuple{field<OptionalJsonValueCodec>("default", &ParamSpec::default_value)});
};

// Entries by port key.
template <class Spec>
using PortSpecMap = SortedMap<std::string, Spec>;

struct BlockInterface {
  PortSpecMap<InputSpec> inputs;
  PortSpecMap<OutputSpec> outputs;
  PortSpecMap<StateSpec> states;
  PortSpecMap<DiscreteStateSpec> discrete_states;
  PortSpecMap<ParamSpec> params;

  // The interface of `block` (see add_block_interface), as a value of its
  // own.
  static BlockInterface from_block_ir(const BlockIr& block);

  friend bool operator==(const BlockInterface&, const BlockInterface&) = default;
};

// A map from port key (a text) to entry record: read from either length
// form, a repeated port key keeping its later entry.
template <class Spec>
using PortSpecMapCodec = MapCodec<PortSpecMap<Spec>, TextCodec, RecordCborCodec<Spec>>;

// A map of the port maps, each entry a map of its record's fields in
// declaration order. Read: every field required but a parameter's
// "default"; unknown keys skipped, a repeated field refused.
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
extern template struct RecordCborCodec<BlockInterface>;

// Interfaces held compact: a row per interface, its entries in one shared
// array per section (in key order), every text in one arena (a name equal
// to its key held once), a parameter's default as its written bytes.
using BlockInterfaces = PackedRecords<BlockInterface>;
// A stored interface, its fields by name: i.get<"outputs">().find("y").
using BlockInterfaceRef = PackedRef<BlockInterface>;

// Interfaces by block path, ordered so that writing is the same on every
// run; in CBOR the map from block path to interface ("block_interfaces" in
// a plan), a path given twice keeping its later interface.
using BlockInterfaceMap = PackedMap<BlockInterface>;
using BlockInterfacesCborCodec = PackedMapCodec<BlockInterface>;

// Adds the interface of `block` as a new last row of `out`; whether the
// block's output expressions read one another in a cycle (an algebraic
// loop of the block alone). Leaves `block` unchanged. An output reads
// "input" when the block carries a Jacobian request, or when its expression
// (looked up by the output's key, outputs' own expressions followed) reads
// the path of one of the block's own input declarations; otherwise "state".
// A read of another output of the block (by its stored path) that has an
// expression counts what that expression reads, through any number of
// outputs. Allocation failure propagates as std::bad_alloc (nothing
// aborts).
bool add_block_interface(const BlockIr& block, BlockInterfaces& out);

}  // namespace kestavo
