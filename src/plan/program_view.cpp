/*
 * For example, "a::b::c" gives "c", "a::" gives an empty view, and "abc" gives "abc".
 */
#include "plan/program_view.hpp"

namespace kestavo {

std::string_view program_entry_name(std::string_view key) {
  const std::size_t at = key.rfind("::");
  if (at == std::string_view::npos) return key;
  return key.substr(at + 2);
}

}  // namespace kestavo
