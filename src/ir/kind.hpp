#pragma once
// What a named signal is, and what a resource is. Outside the native code they
// exist only as their snake_case texts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestavo {

enum class SignalKind : std::uint8_t {
  Input = 0,
  State = 1,
  DState = 2,
  Param = 3,
  Output = 4,
  SystemInput = 5,
  SystemOutput = 6,
  Expr = 7,
  Const = 8,
};

enum class ResourceKind : std::uint8_t { Interpolator = 0 };

inline constexpr std::array<std::string_view, 9> kSignalKindNames = {
    "input", "state", "dstate", "param", "output", "system_input", "system_output", "expr", "const"};
inline constexpr std::array<std::string_view, 1> kResourceKindNames = {"interpolator"};

constexpr std::string_view name_of(SignalKind k) {
  return kSignalKindNames[static_cast<std::size_t>(k)];
}
constexpr std::string_view name_of(ResourceKind k) {
  return kResourceKindNames[static_cast<std::size_t>(k)];
}
inline std::string to_string(SignalKind k) { return std::string(name_of(k)); }
// An expression's or a constant's signal: computed, not a declared port.
constexpr bool is_computed(SignalKind k) { return k == SignalKind::Expr || k == SignalKind::Const; }
inline std::string to_string(ResourceKind k) { return std::string(name_of(k)); }

}  // namespace kestavo
