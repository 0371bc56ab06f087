/*
 * Derives display names from variable paths. The short name is the text after the last "::" or
 * ".", and a qualified owner.port name is used when distinct keys share a short name.
 */
#include "plan/variable_naming.hpp"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>

namespace kestavo {

std::string short_variable_name(std::string_view path) {
  const std::size_t sep = path.rfind("::");
  // "::" takes precedence over ".", so "Root.plant::v" gives "v" and the dot inside the owner is
  // ignored.
  if (sep != std::string_view::npos) return std::string(path.substr(sep + 2));
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) return std::string(path.substr(dot + 1));
  return std::string(path);
}

std::string qualified_variable_name(std::string_view path) {
  const std::size_t sep = path.rfind("::");
  if (sep == std::string_view::npos) return std::string(path);
  std::string_view owner = path.substr(0, sep);
  const std::string_view port = path.substr(sep + 2);
  // The owner's segments without a first segment "Root"; none left only for
  // the owner "Root" itself ("Root." leaves one empty segment).
  if (owner == "Root") return std::string(port);
  // "Root.plant::v" gives owner "plant" and the result "plant.v"; an owner such as "RootX" is kept
  // whole because only "Root." is removed.
  if (owner.starts_with("Root.")) owner.remove_prefix(5);
  std::string out(owner);
  out += '.';
  out += port;
  return out;
}

std::vector<std::string> assign_variable_names(std::span<const std::string_view> keys) {
  std::unordered_set<std::string_view> distinct;
  distinct.reserve(keys.size());
  std::vector<std::string> shorts;
  shorts.reserve(keys.size());
  std::unordered_map<std::string, std::size_t> counts;
  counts.reserve(keys.size());
  for (std::string_view key : keys) {
    shorts.push_back(short_variable_name(key));
    // Each distinct key is counted once, so the same key listed twice leaves its short name's
    // count at 1.
    if (distinct.insert(key).second) ++counts[shorts.back()];
  }
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The first loop already inserted shorts[i] into counts, so this lookup adds nothing. For keys
    // "Root.a::v" and "Root.b::v", "v" counts 2 and the names become "a.v" and "b.v".
    if (counts[shorts[i]] == 1) {
      names.push_back(std::move(shorts[i]));
    } else {
      names.push_back(qualified_variable_name(keys[i]));
    }
  }
  return names;
}

}  // namespace kestavo
