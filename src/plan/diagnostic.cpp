/*
 * Names diagnostic levels, records errors with a running count, and hands back the findings
 * ordered by level.
 */
#include "plan/diagnostic.hpp"

#include <algorithm>

namespace kestavo {

const char* to_string(DiagnosticLevel level) {
  const auto i = static_cast<std::size_t>(level);
  // The names are literals, so each view ends in a NUL.
  return (i < kDiagnosticLevelNames.size() ? kDiagnosticLevelNames[i] : kDiagnosticLevelNames[0]).data();
}

void DiagnosticCollector::error_at(std::string_view code, std::string message, std::string location) {
  diagnostics_.push_back(Diagnostic{.level = DiagnosticLevel::Error,
                                    .code = std::string(code),
                                    .message = std::move(message),
                                    .location = std::move(location),
                                    .help = std::nullopt});
  ++error_count_;
}

std::vector<Diagnostic> DiagnosticCollector::into_sorted() && {
  // stable_sort keeps the order of addition within each level, and the enum values order Error,
  // Warning, Info.
  std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return a.level < b.level; });
  // The count is reset because the findings are moved out.
  error_count_ = 0;
  return std::move(diagnostics_);
}

}  // namespace kestavo
