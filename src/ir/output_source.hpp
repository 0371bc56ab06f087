#pragma once
// Where a block output's value comes from: the block's state, or its inputs
// directly (direct feedthrough).

#include <string_view>

namespace kestavo {

enum class OutputSource { State, Input };

// "state", "input".
constexpr std::string_view name_of(OutputSource s) { return s == OutputSource::Input ? "input" : "state"; }

}  // namespace kestavo
