#pragma once
// Findings of validation: data carried inside a compiled plan, never errors.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestavo {

enum class DiagnosticLevel : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

// The level names, indexed by level.
inline constexpr std::array<std::string_view, 3> kDiagnosticLevelNames = {"Error", "Warning", "Info"};

const char* to_string(DiagnosticLevel level);

struct Diagnostic {
  DiagnosticLevel level = DiagnosticLevel::Error;
  std::string code;
  std::string message;
  std::optional<std::string> location;
  std::optional<std::string> help;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

class DiagnosticCollector {
 public:
  // Adds an error with a location and no help; counts it.
  void error_at(std::string_view code, std::string message, std::string location);

  // Direct append of a finding of any level; the error count is left alone.
  std::vector<Diagnostic>& diagnostics() { return diagnostics_; }
  const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
  std::uint64_t error_count() const { return error_count_; }

  // Errors first, then warnings, then infos, each group in order of addition.
  std::vector<Diagnostic> into_sorted() &&;

 private:
  std::vector<Diagnostic> diagnostics_;
  std::uint64_t error_count_ = 0;
};

}  // namespace kestavo
