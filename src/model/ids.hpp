#pragma once
// Slot-map keys naming the systems, blocks and ports of a topology. The three
// types share one representation but are distinct so they cannot be mixed up.

#include <compare>
#include <cstdint>
#include <string>

namespace kestavo {

inline constexpr std::uint32_t kNullIndex = 0xFFFFFFFFu;

template <class Tag>
struct SlotKey {
  std::uint32_t idx = kNullIndex;
  std::uint32_t version = 1;

  static constexpr SlotKey null() { return SlotKey{kNullIndex, 1}; }
  constexpr bool is_null() const { return idx == kNullIndex; }

  // Keys read back from storage: the null index means the null key, and any
  // other version is made odd (an occupied slot).
  static constexpr SlotKey normalized(std::uint32_t idx, std::uint32_t version) {
    return idx == kNullIndex ? null() : SlotKey{idx, version | 1u};
  }

  // "PortId(3v1)", "PortId(null)".
  std::string debug() const {
    std::string out = Tag::name;
    out += '(';
    if (is_null()) {
      out += "null";
    } else {
      out += std::to_string(idx);
      out += 'v';
      out += std::to_string(version);
    }
    out += ')';
    return out;
  }

  friend constexpr bool operator==(const SlotKey&, const SlotKey&) = default;
  friend constexpr auto operator<=>(const SlotKey&, const SlotKey&) = default;
};

struct SystemIdTag { static constexpr const char* name = "SystemId"; };
struct BlockIdTag { static constexpr const char* name = "BlockId"; };
struct PortIdTag { static constexpr const char* name = "PortId"; };

using SystemId = SlotKey<SystemIdTag>;
using BlockId = SlotKey<BlockIdTag>;
using PortId = SlotKey<PortIdTag>;

}  // namespace kestavo

template <class Tag>
struct std::hash<kestavo::SlotKey<Tag>> {
  std::size_t operator()(const kestavo::SlotKey<Tag>& k) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{k.idx} << 32) | k.version);
  }
};
