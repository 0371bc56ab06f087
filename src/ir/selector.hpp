#pragma once
// One static selector of normal indexing: an integer position or a slice.
// Nothing is checked here; bounds and the zero step are judged by shape
// inference, so any value read from a file survives a round trip.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestavo {

class IndexItem {
 public:
  // The variant index is the declaration order; readers accept it as a tag.
  enum class Kind : std::uint8_t { Integer = 0, Slice = 1 };

  static constexpr IndexItem integer(std::int64_t value) {
    IndexItem item(Kind::Integer);
    item.value_ = value;
    return item;
  }
  static constexpr IndexItem slice(std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                                   std::optional<std::int64_t> step) {
    IndexItem item(Kind::Slice);
    item.start_ = start;
    item.stop_ = stop;
    item.step_ = step;
    return item;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_integer() const { return kind_ == Kind::Integer; }
  constexpr bool is_slice() const { return kind_ == Kind::Slice; }

  // Integer only (zero for a slice).
  constexpr std::int64_t value() const { return value_; }
  // Slice only (absent for an integer). Absent means the host's default.
  constexpr std::optional<std::int64_t> start() const { return start_; }
  constexpr std::optional<std::int64_t> stop() const { return stop_; }
  constexpr std::optional<std::int64_t> step() const { return step_; }

  friend constexpr bool operator==(const IndexItem&, const IndexItem&) = default;

 private:
  explicit constexpr IndexItem(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::int64_t value_ = 0;
  std::optional<std::int64_t> start_;
  std::optional<std::int64_t> stop_;
  std::optional<std::int64_t> step_;
};

// Tag texts by variant index.
inline constexpr std::array<std::string_view, 2> kIndexItemKindNames = {"integer", "slice"};

constexpr std::string_view name_of(IndexItem::Kind kind) {
  return kIndexItemKindNames[static_cast<std::size_t>(kind)];
}

}  // namespace kestavo
