/*
 * Checks the text forms of SignalKind and ResourceKind: each enumerator converts to its lowercase
 * text, and match_variant_name maps that text back to the same value by exact match only.
 */
#include <gtest/gtest.h>

#include "codec/cbor_record.hpp"
#include "ir/kind.hpp"

namespace kestavo {
namespace {

TEST(Kinds, SignalKindTextsInValueOrder) {
  const char* expected[] = {"input",        "state",         "dstate", "param", "output",
                            "system_input", "system_output", "expr",   "const"};
  // Casts 0 to 8 to SignalKind, so the expected texts must follow the enumerator values; the Param
  // and Const checks pin two of them.
  for (int i = 0; i < 9; ++i) {
    const auto kind = static_cast<SignalKind>(i);
    EXPECT_EQ(to_string(kind), expected[i]);
    EXPECT_EQ(static_cast<SignalKind>(match_variant_name(expected[i], kSignalKindNames).value()), kind);
  }
  EXPECT_EQ(static_cast<int>(SignalKind::Param), 3);
  EXPECT_EQ(static_cast<int>(SignalKind::Const), 8);
}

TEST(Kinds, ResourceKind) {
  EXPECT_EQ(to_string(ResourceKind::Interpolator), "interpolator");
  EXPECT_EQ(static_cast<ResourceKind>(match_variant_name("interpolator", kResourceKindNames).value()),
            ResourceKind::Interpolator);
}

TEST(Kinds, NamesMatchExactly) {
  // Case changes, other separators, empty text and a name from the other enumeration are all
  // refused.
  for (const char* name : {"Input", "STATE", "d_state", "interpolator", "", "system-input"}) {
    EXPECT_FALSE(match_variant_name(name, kSignalKindNames).ok()) << name;
  }
  EXPECT_FALSE(match_variant_name("Interpolator", kResourceKindNames).ok());
  EXPECT_FALSE(match_variant_name("input", kResourceKindNames).ok());
}

}  // namespace
}  // namespace kestavo
