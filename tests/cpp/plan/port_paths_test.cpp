/*
 * Tests build_port_path_index, which inverts a PortPathMap into a port-to-path index, and
 * port_path_or_debug, which gives a port's path from that index or else the port's debug text.
 */
#include "plan/port_paths.hpp"

#include <gtest/gtest.h>

namespace kestavo {
namespace {

TEST(PortPaths, InvertsTheMapAndFallsBackToDebugText) {
  const PortPathMap signal_to_port{{"Root.gain::u", PortId{4, 3}}, {"Root.plant::x", PortId{7, 5}}};
  const PortPathIndex paths = build_port_path_index(signal_to_port);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(port_path_or_debug(PortId{4, 3}, paths), "Root.gain::u");
  EXPECT_EQ(port_path_or_debug(PortId{7, 5}, paths), "Root.plant::x");
  // Same slot, other version: not the same port.
  EXPECT_EQ(port_path_or_debug(PortId{4, 1}, paths), "PortId(4v1)");
  // With an empty index every port falls back to its debug text.
  EXPECT_EQ(port_path_or_debug(PortId{3, 1}, PortPathIndex{}), "PortId(3v1)");
  // The null port has its own debug text.
  EXPECT_EQ(port_path_or_debug(PortId::null(), paths), "PortId(null)");
}

TEST(PortPaths, ALaterPathOfOnePortReplacesTheEarlier) {
  // Two paths name one port, so the index has a single entry; Root.b::y, later in the map's key
  // order, wins.
  const PortPathMap signal_to_port{{"Root.a::y", PortId{2, 1}}, {"Root.b::y", PortId{2, 1}}};
  const PortPathIndex paths = build_port_path_index(signal_to_port);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(port_path_or_debug(PortId{2, 1}, paths), "Root.b::y");
}

}  // namespace
}  // namespace kestavo
