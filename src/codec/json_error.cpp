/*
 * Renders a JsonError as its message, adding line and column only when a position was set.
 */
#include "codec/json_error.hpp"

namespace kestavo {

std::string JsonError::to_string() const {
  if (!has_position) return message;
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

}  // namespace kestavo
