#pragma once
// UTF-8 checks for the places where bytes from a file become text.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestavo {

// Length of the valid sequence at the start of `s`, or 0 when it is not a
// valid sequence (the maximal invalid subpart is then at least one byte).
std::size_t utf8_sequence_length(std::string_view s);

bool is_valid_utf8(std::string_view s);

// The bytes as text, each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

}  // namespace kestavo
