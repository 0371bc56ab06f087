/*
 * Tests port_representation, which derives an SO3 representation from a manifold and a storage
 * dimension, and block_program_path, which reads the path stored in the BlockProgram filed under a
 * block key in the plan.
 */
#include "plan/port_views.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(PortViews, RepresentationOnlyForTheTwoSo3StorageShapes) {
  struct Case {
    std::optional<Manifold> manifold;
    Dimension dim;
    std::optional<SO3Representation> expected;
  };
  // Only SO3 stored as vector(4) or as matrix(3, 3) has a representation; every other manifold and
  // shape, including a missing manifold, yields nullopt.
  const Case cases[] = {
      {Manifold::SO3, Dimension::vector(4), SO3Representation::Quaternion},
      {Manifold::SO3, Dimension::matrix(3, 3), SO3Representation::RotationMatrix},
      // Inconsistent storage: no representation and no error.
      {Manifold::SO3, Dimension::vector(3), std::nullopt},
      {Manifold::SO3, Dimension::matrix(4, 1), std::nullopt},
      {Manifold::SO3, Dimension::scalar(), std::nullopt},
      {Manifold::Euclidean, Dimension::vector(4), std::nullopt},
      {std::nullopt, Dimension::matrix(3, 3), std::nullopt},
  };
  // The dimension text labels a failing case.
  for (const Case& c : cases) EXPECT_EQ(port_representation(c.manifold, c.dim), c.expected) << c.dim.to_string();
}

TEST(PortViews, BlockProgramPathIsTheStoredProgramsPath) {
  CompiledPlan plan;
  BlockProgram program;
  program.path = "Root.sub.gain";  // differs from its key on purpose
  plan.block_programs.emplace("Root.gain", program);
  EXPECT_EQ(block_program_path(plan, "Root.gain"), "Root.sub.gain");
  // The lookup uses the exact block key: a short name or a port path under that block returns an
  // empty string.
  EXPECT_EQ(block_program_path(plan, "gain"), "");
  EXPECT_EQ(block_program_path(plan, "Root.gain::y"), "");
}

}  // namespace
}  // namespace kestavo
