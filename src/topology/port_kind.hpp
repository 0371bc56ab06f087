#pragma once
// What a topology port is, and what owns it.

#include <cstdint>

#include "ir/output_source.hpp"
#include "model/ids.hpp"
#include "model/types.hpp"

namespace kestavo {

// Seven kinds, in this order; the first five are block ports, the last two
// system ports. An output carries where its value comes from, a state its
// manifold.
class PortKind {
 public:
  enum class Tag : std::uint8_t { Input, Output, State, DiscreteState, Param, SystemInput, SystemOutput };

  static constexpr PortKind input() { return PortKind(Tag::Input); }
  static constexpr PortKind output(OutputSource source) {
    PortKind k(Tag::Output);
    k.source_ = source;
    return k;
  }
  static constexpr PortKind state(Manifold manifold) {
    PortKind k(Tag::State);
    k.manifold_ = manifold;
    return k;
  }
  static constexpr PortKind discrete_state() { return PortKind(Tag::DiscreteState); }
  static constexpr PortKind param() { return PortKind(Tag::Param); }
  static constexpr PortKind system_input() { return PortKind(Tag::SystemInput); }
  static constexpr PortKind system_output() { return PortKind(Tag::SystemOutput); }

  constexpr Tag tag() const { return tag_; }
  constexpr bool is(Tag t) const { return tag_ == t; }
  constexpr bool is_block_port() const { return tag_ != Tag::SystemInput && tag_ != Tag::SystemOutput; }
  // Meaningful for an output only (State otherwise).
  constexpr OutputSource output_source() const { return source_; }
  // Meaningful for a state only (Euclidean otherwise).
  constexpr Manifold manifold() const { return manifold_; }

  friend constexpr bool operator==(const PortKind&, const PortKind&) = default;

 private:
  explicit constexpr PortKind(Tag tag) : tag_(tag) {}
  Tag tag_;
  OutputSource source_ = OutputSource::State;
  Manifold manifold_ = Manifold::Euclidean;
};

// The block or the system a port belongs to.
class PortOwner {
 public:
  static constexpr PortOwner block(BlockId id) { return PortOwner(true, id.idx, id.version); }
  static constexpr PortOwner system(SystemId id) { return PortOwner(false, id.idx, id.version); }

  constexpr bool is_block() const { return is_block_; }
  constexpr bool is_system() const { return !is_block_; }
  // The owner's identifier; the null key for the other variant.
  constexpr BlockId block_id() const { return is_block_ ? BlockId{idx_, version_} : BlockId::null(); }
  constexpr SystemId system_id() const { return is_block_ ? SystemId::null() : SystemId{idx_, version_}; }

  friend constexpr bool operator==(const PortOwner&, const PortOwner&) = default;

 private:
  constexpr PortOwner(bool is_block, std::uint32_t idx, std::uint32_t version)
      : is_block_(is_block), idx_(idx), version_(version) {}
  // One key, of the variant `is_block_` names: every port carries an owner,
  // so it is kept to twelve bytes.
  bool is_block_ = true;
  std::uint32_t idx_ = BlockId::null().idx;
  std::uint32_t version_ = BlockId::null().version;
};

}  // namespace kestavo
