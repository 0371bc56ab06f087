#pragma once
// Names shown by the block program view.

#include <string_view>

namespace kestavo {

// The text after the last "::" of a program key (empty when the key ends
// with it), or the whole key when it has none.
std::string_view program_entry_name(std::string_view key);

}  // namespace kestavo
