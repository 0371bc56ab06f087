#include <gtest/gtest.h>

#include "ir/kind.hpp"

namespace kestavo {
namespace {

TEST(Kinds, SignalKindTextsInValueOrder) {
  const char* expected[] = {"input",        "state",         "dstate", "param", "output",
                            "system_input", "system_output", "expr",   "const"};
  for (int i = 0; i < 9; ++i) {
    const auto kind = static_cast<SignalKind>(i);
    EXPECT_EQ(to_string(kind), expected[i]);
    EXPECT_EQ(signal_kind_from_name(expected[i]), kind);
  }
  EXPECT_EQ(static_cast<int>(SignalKind::Param), 3);
  EXPECT_EQ(static_cast<int>(SignalKind::Const), 8);
}

TEST(Kinds, ResourceKind) {
  EXPECT_EQ(to_string(ResourceKind::Interpolator), "interpolator");
  EXPECT_EQ(resource_kind_from_name("interpolator"), ResourceKind::Interpolator);
}

TEST(Kinds, NamesMatchExactly) {
  for (const char* name : {"Input", "STATE", "d_state", "interpolator", "", "system-input"}) {
    EXPECT_FALSE(signal_kind_from_name(name).has_value()) << name;
  }
  EXPECT_FALSE(resource_kind_from_name("Interpolator").has_value());
  EXPECT_FALSE(resource_kind_from_name("input").has_value());
}

}  // namespace
}  // namespace kestavo
