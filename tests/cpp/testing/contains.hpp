#pragma once
// A check that a text holds a part, for tests that pin a piece of a longer
// written form: a failure shows the part sought and the text searched.

#include <gtest/gtest.h>

#include <string_view>

namespace kestavo::test {

inline ::testing::AssertionResult contains(std::string_view text, std::string_view part) {
  if (text.find(part) != std::string_view::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "lacks\n  " << part << "\nin\n  " << text;
}

}  // namespace kestavo::test
