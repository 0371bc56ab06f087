/*
 * Checks the two path joins: a block path is parent, dot, name, and a port path is block path, two
 * colons, port name. Neither join checks its parts, so an empty side still gets its separator, and
 * the joins compose for nested blocks.
 */
#include "model/path.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(Paths, BlockPaths) {
  EXPECT_EQ(make_block_path("Root", "plant"), "Root.plant");
  EXPECT_EQ(make_block_path("Root.ctrl", "plant"), "Root.ctrl.plant");
  EXPECT_EQ(make_block_path("", "plant"), ".plant");
  EXPECT_EQ(make_block_path("Root", ""), "Root.");
}

TEST(Paths, PortPaths) {
  EXPECT_EQ(make_port_path("Root.plant", "y"), "Root.plant::y");
  EXPECT_EQ(make_port_path("Root.plant", ""), "Root.plant::");
  const std::string p = make_port_path(make_block_path("Root.ctrl", "plant"), "y");
  EXPECT_EQ(p, "Root.ctrl.plant::y");
}

}  // namespace
}  // namespace kestavo
