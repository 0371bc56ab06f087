/*
 * Builds dotted block paths and double-colon port paths by plain concatenation, checking nothing.
 * join reserves the full length first, so the appends never reallocate.
 */
#include "model/path.hpp"

namespace kestavo {

namespace {
std::string join(std::string_view a, std::string_view sep, std::string_view b) {
  std::string out;
  out.reserve(a.size() + sep.size() + b.size());
  out.append(a).append(sep).append(b);
  return out;
}
}  // namespace

std::string make_block_path(std::string_view parent, std::string_view name) {
  return join(parent, ".", name);
}

std::string make_port_path(std::string_view block, std::string_view port) {
  return join(block, "::", port);
}

}  // namespace kestavo
