#pragma once
// Diagnostics as one line each, so that a whole list compares at once and a
// failure shows every field: level, code, message, location, help.

#include <string>
#include <string_view>
#include <vector>

#include "plan/diagnostic.hpp"

namespace kestavo::test {

inline std::string describe(const Diagnostic& d) {
  std::string line = to_string(d.level);
  line += " | " + d.code + " | " + d.message + " | ";
  line += d.location ? "@" + *d.location : std::string("(no location)");
  if (d.help) line += " | help: " + *d.help;
  return line;
}

inline std::vector<std::string> describe(const std::vector<Diagnostic>& list) {
  std::vector<std::string> lines;
  lines.reserve(list.size());
  for (const Diagnostic& d : list) lines.push_back(describe(d));
  return lines;
}

// An expected error: the code's last segment, the message, the location.
inline std::string err(std::string_view name, std::string_view message, std::string_view location) {
  return "Error | kestavo::check::" + std::string(name) + " | " + std::string(message) + " | @" +
         std::string(location);
}

// The one warning validation gives: no location.
inline std::string uninferrable(std::string_view op) {
  return "Warning | kestavo::check::uninferrable_dim | Cannot infer dimension for op '" + std::string(op) +
         "'; dimension check skipped. This may hide type errors. | (no location)";
}

}  // namespace kestavo::test
