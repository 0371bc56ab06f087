#pragma once
// Builders standing in each scope kind, for tables of scope refusals.

#include <gtest/gtest.h>

#include <string_view>

#include "authoring/ir_builder.hpp"

namespace kestavo::test {

// A builder whose innermost scope is "none", "system", "subsystem" (Root.sub)
// or "block" (Root.sub.blk).
inline IrBuilder in_state(std::string_view state) {
  IrBuilder b;
  if (state == "none") return b;
  EXPECT_TRUE(b.begin_system("top").ok());
  if (state == "system") return b;
  EXPECT_TRUE(b.begin_subsystem("sub").ok());
  if (state == "subsystem") return b;
  EXPECT_TRUE(b.begin_block("blk", "T").ok());
  return b;
}

}  // namespace kestavo::test
