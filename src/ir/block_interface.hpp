#pragma once
// The port contract of one block, derived from its description: per port its
// name, shape, element type, unit and description; outputs also where their
// value comes from, continuous states their manifold, parameters their
// default. Entries stand under the key of their declaration in the block,
// which may differ from the declared name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Entries by port key.
template <class Spec>
using PortSpecMap = SortedMap<std::string, Spec>;

// An interface as one record per entry, each with texts of its own: what
// the general CBOR reader fills and what tests and views build and show.
// The plan holds the compact BlockInterface made from it.
struct BlockInterfaceSpecs {
  PortSpecMap<InputSpec> inputs;
  PortSpecMap<OutputSpec> outputs;
  PortSpecMap<StateSpec> states;
  PortSpecMap<DiscreteStateSpec> discrete_states;
  PortSpecMap<ParamSpec> params;

  friend bool operator==(const BlockInterfaceSpecs&, const BlockInterfaceSpecs&) = default;
};

// An interface held compact: its entries in one vector, section by section
// and by key within each, their texts end to end in one buffer (a name
// equal to its key held once), the parameters' defaults beside them. Built
// once, then only looked up and walked in key order.
class BlockInterface {
 public:
  enum class Section : std::uint8_t { Inputs, Outputs, States, DiscreteStates, Params };
  static constexpr std::size_t kSections = 5;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Bytes [at, at + size) of the interface's text buffer.
  struct Text {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Entry {
    Text key{};
    Text name{};
    Text unit{};
    Text description{};
    // The shape's parts (Dimension::from_parts), packed beside the rest.
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::uint32_t default_value = kNone;  // parameters: into the defaults
    Dimension::Tag shape = Dimension::Tag::Scalar;
    DType dtype = DType::Float;
    // An output's OutputSource, a continuous state's Manifold; 0 otherwise.
    std::uint8_t kind = 0;

    Dimension dim() const { return Dimension::from_parts(shape, first, second); }
    void set_dim(const Dimension& d) {
      shape = d.tag();
      first = d.first();
      second = d.second();
    }
  };

  BlockInterface() = default;
  // Implicit: a test or a caller holding the separate records passes them.
  BlockInterface(const BlockInterfaceSpecs& specs);  // NOLINT(google-explicit-constructor)

  std::span<const Entry> section(Section s) const {
    const std::size_t i = static_cast<std::size_t>(s);
    const std::uint32_t first = i == 0 ? 0 : ends_[i - 1];
    return std::span<const Entry>(entries_).subspan(first, ends_[i] - first);
  }
  std::span<const Entry> inputs() const { return section(Section::Inputs); }
  std::span<const Entry> outputs() const { return section(Section::Outputs); }
  std::span<const Entry> states() const { return section(Section::States); }
  std::span<const Entry> discrete_states() const { return section(Section::DiscreteStates); }
  std::span<const Entry> params() const { return section(Section::Params); }
  // The entry of `s` under `key`, or null.
  const Entry* find(Section s, std::string_view key) const;

  std::string_view text(Text t) const { return std::string_view(texts_.data() + t.at, t.size); }
  std::string_view key(const Entry& e) const { return text(e.key); }
  std::string_view name(const Entry& e) const { return text(e.name); }
  std::string_view unit(const Entry& e) const { return text(e.unit); }
  std::string_view description(const Entry& e) const { return text(e.description); }
  OutputSource source(const Entry& e) const { return static_cast<OutputSource>(e.kind); }
  Manifold manifold(const Entry& e) const { return static_cast<Manifold>(e.kind); }
  const JsonValue* default_value(const Entry& e) const {
    return e.default_value == kNone ? nullptr : &defaults_[e.default_value];
  }
  // The entry's port fields with texts of their own.
  EntryPort port(const Entry& e) const;
  // The separate records (views, tests).
  BlockInterfaceSpecs specs() const;

  // Building, for the derivation and the readers: texts first, then the
  // entry naming them, appended to its section. Sections come in order and
  // keys strictly ascending within each (the caller's duty).
  void reserve(std::size_t entries, std::size_t text_bytes);
  // How much an interface holds: its entries, text bytes and defaults.
  struct Room {
    std::size_t entries = 0;
    std::size_t text_bytes = 0;
    std::size_t defaults = 0;
  };
  Room room() const { return Room{entries_.size(), texts_.size(), defaults_.size()}; }
  // Empties the interface but keeps its room: a scratch filled for many.
  void clear();
  // What the interface holds, in room of exactly its size; the defaults are
  // moved there, and this one is left empty with its room kept.
  BlockInterface take_exact();
  Text add_text(std::string_view t);
  // The key's text again when the name equals it, else a text of its own.
  Text add_name(Text key, std::string_view name) { return name == text(key) ? key : add_text(name); }
  void append(Section s, const Entry& e, std::optional<JsonValue>&& default_value);
  // The same without a default.
  void append(Section s, const Entry& e);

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

  // By content: texts and values compared, not where they are held.
  friend bool operator==(const BlockInterface& a, const BlockInterface& b);

 private:
  std::vector<Entry> entries_;
  std::string texts_;
  std::vector<JsonValue> defaults_;
  // Where each section's entries end in entries_.
  std::array<std::uint32_t, kSections> ends_{};
};

// Interfaces by block path, ordered so that writing is the same on every run.
using BlockInterfaceMap = SortedMap<std::string, BlockInterface>;

}  // namespace kestavo
