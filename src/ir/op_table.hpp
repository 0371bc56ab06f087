#pragma once
// The one static table of operations. Each row is a registry entry and the
// inference rule of its operation; the registry is built from the rows, and
// registry lookups and inference find a row through the same index, fixed at
// compile time, so neither builds anything on the way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ir/op_registry.hpp"

namespace kestavo {

// How inference computes an operation's metadata; dispatched in infer.cpp.
enum class InferRule : std::uint8_t {
  SameAsFirst,
  Elementwise,
  Comparison,
  LogicNot,
  Selection,
  ScalarFloat,
  ShapeConstructor,
  Eye,
  Transpose,
  Flatten,
  Reshape,
  Squeeze,
  Unsqueeze,
  Matmul,
  GetAt,
  Polyval,
  ResourceCall,
  Getitem,
  Stack,
  Concatenate,
  Reduction,
  Solve,
  Inv,
  CustomCall,
};

struct OpRow {
  OpSpec spec;
  InferRule rule;
};

namespace op_table_detail {
inline constexpr std::size_t kRows = 90;
// Open addressing over slots that hold row numbers; under half full, so a
// probe run is short.
inline constexpr std::size_t kSlots = 256;
inline constexpr std::uint8_t kEmptySlot = 0xFF;

constexpr std::size_t slot_of(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h % kSlots;
}

// Defined, and the index filled at compile time, in op_registry.cpp.
extern const std::array<OpRow, kRows> kOpTable;
extern const std::array<std::uint8_t, kSlots> kOpIndex;
}  // namespace op_table_detail

// Every row, in definition order.
inline std::span<const OpRow> op_rows() { return op_table_detail::kOpTable; }

// The row of exactly `name`, or null. Inline: inference looks up the
// operation of every expression node it builds.
inline const OpRow* find_op_row(std::string_view name) {
  using namespace op_table_detail;
  for (std::size_t slot = slot_of(name);; slot = (slot + 1) % kSlots) {
    const std::uint8_t row = kOpIndex[slot];
    if (row == kEmptySlot) return nullptr;
    if (kOpTable[row].spec.name == name) return &kOpTable[row];
  }
}

}  // namespace kestavo
