/*
 * Tests level names, how DiagnosticCollector counts errors and how it sorts its list. Only
 * error_at raises the error count; entries pushed straight into diagnostics() are listed but not
 * counted. into_sorted consumes the collector and orders entries Error, Warning, Info, keeping
 * insertion order within each level.
 */
#include <gtest/gtest.h>

#include "plan/diagnostic.hpp"

namespace kestavo {
namespace {

// Gives a diagnostic with a fixed message and no location or help, so only level and code vary.
Diagnostic make(DiagnosticLevel level, std::string code) {
  return Diagnostic{level, std::move(code), "m", std::nullopt, std::nullopt};
}

TEST(Diagnostics, LevelNames) {
  EXPECT_STREQ(to_string(DiagnosticLevel::Error), "Error");
  EXPECT_STREQ(to_string(DiagnosticLevel::Warning), "Warning");
  EXPECT_STREQ(to_string(DiagnosticLevel::Info), "Info");
}

// A level's numeric value is its index in the name table, so level 0 is Error.
TEST(Diagnostics, LevelNameTableIndexedByLevel) {
  ASSERT_EQ(kDiagnosticLevelNames.size(), 3u);
  for (std::size_t i = 0; i < kDiagnosticLevelNames.size(); ++i) {
    EXPECT_EQ(kDiagnosticLevelNames[i], to_string(static_cast<DiagnosticLevel>(i))) << i;
  }
  // A value outside the enumeration reads as an error.
  EXPECT_STREQ(to_string(static_cast<DiagnosticLevel>(3)), "Error");
}

TEST(Diagnostics, ErrorAtAddsACountedErrorWithoutHelp) {
  DiagnosticCollector c;
  EXPECT_EQ(c.error_count(), 0u);
  c.error_at("kestavo::check::unknown_signal", "unknown signal", "Root.plant::u");
  ASSERT_EQ(c.diagnostics().size(), 1u);
  const Diagnostic& d = c.diagnostics()[0];
  EXPECT_EQ(d.level, DiagnosticLevel::Error);
  EXPECT_EQ(d.code, "kestavo::check::unknown_signal");
  EXPECT_EQ(d.message, "unknown signal");
  EXPECT_EQ(d.location, "Root.plant::u");
  EXPECT_FALSE(d.help.has_value());
  EXPECT_EQ(c.error_count(), 1u);
}

TEST(Diagnostics, DirectAppendDoesNotCount) {
  DiagnosticCollector c;
  // The count tracks error_at calls, not the number of Error entries in the list.
  c.diagnostics().push_back(make(DiagnosticLevel::Error, "x"));
  EXPECT_EQ(c.error_count(), 0u);
}

std::vector<std::string> codes(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.code);
  return out;
}

TEST(Diagnostics, IntoSortedIsStableByLevel) {
  using V = std::vector<std::string>;
  {
    DiagnosticCollector c;
    c.error_at("E1", "m", "l");
    c.diagnostics().push_back(make(DiagnosticLevel::Warning, "W1"));
    c.error_at("E2", "m", "l");
    c.diagnostics().push_back(make(DiagnosticLevel::Warning, "W2"));
    // Errors move ahead of warnings, while E1 stays before E2 and W1 before W2.
    EXPECT_EQ(codes(std::move(c).into_sorted()), (V{"E1", "E2", "W1", "W2"}));
  }
  {
    DiagnosticCollector c;
    c.diagnostics().push_back(make(DiagnosticLevel::Warning, "W1"));
    c.diagnostics().push_back(make(DiagnosticLevel::Warning, "W2"));
    c.error_at("E1", "m", "l");
    EXPECT_EQ(codes(std::move(c).into_sorted()), (V{"E1", "W1", "W2"}));
  }
  {
    DiagnosticCollector c;
    c.diagnostics().push_back(make(DiagnosticLevel::Info, "I1"));
    c.diagnostics().push_back(make(DiagnosticLevel::Warning, "W1"));
    c.diagnostics().push_back(make(DiagnosticLevel::Info, "I2"));
    c.error_at("E1", "m", "l");
    EXPECT_EQ(codes(std::move(c).into_sorted()), (V{"E1", "W1", "I1", "I2"}));
  }
  // An empty collector sorts to an empty list.
  EXPECT_TRUE(DiagnosticCollector().into_sorted().empty());
}

TEST(Diagnostics, LongListsStayStable) {
  DiagnosticCollector c;
  for (int i = 0; i < 1000; ++i) {
    // Because 7 leaves remainder 1 modulo 3, this cycles the levels 0, 1, 2; for example i = 4
    // gives 28 % 3 = 1. The code is the index, so entries of equal level must keep rising codes.
    const auto level = static_cast<DiagnosticLevel>((i * 7) % 3);
    c.diagnostics().push_back(make(level, std::to_string(i)));
  }
  auto sorted = std::move(c).into_sorted();
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    ASSERT_LE(sorted[i - 1].level, sorted[i].level);
    if (sorted[i - 1].level == sorted[i].level) {
      ASSERT_LT(std::stoi(sorted[i - 1].code), std::stoi(sorted[i].code));
    }
  }
}

}  // namespace
}  // namespace kestavo
