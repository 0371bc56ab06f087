#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/topology_test_util.hpp"
#include "topology/topology.hpp"
#include "topology/topology_paths.hpp"

namespace kestavo {
namespace {

using test::must;

// Every block and port path the cache gives is the topology's own, asked
// for deepest first, so that a system's path is made from its parent's
// before that parent was ever asked for.
TEST(TopologyPathsTest, PathsAreTheTopologysAskedInAnyOrder) {
  Topology t;
  const SystemId root = t.root();
  const SystemId left = must(t.add_subsystem(root, "left"));
  const SystemId right = must(t.add_subsystem(root, "right"));
  const SystemId deep = must(t.add_subsystem(left, "deep"));
  const SystemId empty = must(t.add_subsystem(deep, ""));
  std::vector<BlockId> blocks;
  std::vector<PortId> ports;
  for (const SystemId system : {empty, deep, right, left, root}) {
    const BlockId block = must(t.add_block(system, "b"));
    blocks.push_back(block);
    ports.push_back(must(t.add_port_to_block(block, "x", PortKind::input(), Dimension(), DType::Float)));
    ports.push_back(must(t.add_input_to_system(system, "u", Dimension::vector(2), DType::Float)));
    ports.push_back(must(t.add_output_to_system(system, "y", Dimension(), DType::Bool)));
  }
  TopologyPaths paths(t);
  for (const BlockId block : blocks) EXPECT_EQ(must(paths.block(block)), must(t.get_block_path(block)));
  for (const PortId port : ports) EXPECT_EQ(must(paths.port(port)), must(t.get_port_path(port)));
  EXPECT_EQ(must(paths.block(blocks[0])), "Root.left.deep..b");
  EXPECT_EQ(must(paths.port(ports[2])), "Root.left.deep.::y");
  EXPECT_EQ(must(paths.port(ports.back())), "Root::y");
}

// A deep nesting, asked from its bottom: the chain of systems above is
// walked in a loop (each level's path is kept, so the texts grow with the
// square of the depth: a few thousand levels make the point).
TEST(TopologyPathsTest, DeepNestingIsWalkedWithoutRecursion) {
  Topology t;
  SystemId system = t.root();
  std::string expected = "Root";
  for (int level = 0; level < 5000; ++level) {
    system = must(t.add_subsystem(system, "s"));
    expected += ".s";
  }
  const BlockId block = must(t.add_block(system, "b"));
  const PortId port = must(t.add_output_to_system(system, "y", Dimension(), DType::Float));
  TopologyPaths paths(t);
  EXPECT_EQ(must(paths.port(port)), expected + "::y");
  EXPECT_EQ(must(paths.block(block)), expected + ".b");
}

}  // namespace
}  // namespace kestavo
