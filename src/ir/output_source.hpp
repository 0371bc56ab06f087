#pragma once
// Where a block output takes its value from: its own state ("state") or, at
// least in part, one of its own inputs ("input"). The declaration order is
// the order named in the reader's message for an unknown text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestavo {

enum class OutputSource : std::uint8_t { State = 0, Input = 1 };

inline constexpr std::array<std::string_view, 2> kOutputSourceNames = {"state", "input"};

constexpr std::string_view name_of(OutputSource s) { return kOutputSourceNames[static_cast<std::size_t>(s)]; }
inline std::string to_string(OutputSource s) { return std::string(name_of(s)); }

}  // namespace kestavo
