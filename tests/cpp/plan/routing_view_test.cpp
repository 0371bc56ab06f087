/*
 * Tests routed_source, which takes one step from a sink to its source in Routing.routes, and
 * resolve_routed_source, which follows that chain to its end, returns an unrouted sink itself and
 * fails on a cycle with a message naming the text passed in.
 */
#include "plan/routing_view.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestavo {
namespace {

// The versions differ, so lookups have to match a port's version as well as its slot.
constexpr PortId p1{1, 1}, p2{2, 3}, p3{3, 1}, p4{4, 5};

// The chain p1 to p2 to p3, with p3 unrouted.
Routing chain_routing() {
  Routing r;
  r.routes.insert(p1, p2);
  r.routes.insert(p2, p3);
  return r;
}

TEST(RoutingView, OneStepAndWholeChain) {
  const Routing r = chain_routing();
  EXPECT_EQ(routed_source(r, p1), p2);
  EXPECT_EQ(routed_source(r, p3), std::nullopt);
  // A key whose version differs from the stored one has no route.
  EXPECT_EQ(routed_source(r, PortId{1, 3}), std::nullopt);

  auto whole = resolve_routed_source(r, p1, "Root.a::u");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, p3);
  // An unrouted sink resolves to itself rather than failing.
  auto unrouted = resolve_routed_source(r, p4, "Root::in");
  ASSERT_TRUE(unrouted.ok());
  EXPECT_EQ(*unrouted, p4);
}

TEST(RoutingView, CycleIsRefusedNamingTheSink) {
  struct Case {
    const char* name;
    Routing routing;
    PortId sink;
  };
  Routing self_loop;
  self_loop.routes.insert(p1, p1);
  Routing ring = chain_routing();
  // Closing p3 back to p1 makes a ring p1, p2, p3, which the sink p2 enters.
  ring.routes.insert(p3, p1);
  // The sink leads into a ring it is not part of.
  Routing tail = chain_routing();
  // p4 leads to p1, then p2 and p3, and p3 now returns to p2.
  tail.routes.insert(p4, p1);
  tail.routes.insert(p3, p2);
  const Case cases[] = {{"self loop", self_loop, p1}, {"ring", ring, p2}, {"tail into ring", tail, p4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = resolve_routed_source(c.routing, c.sink, "Root.b::v");
    ASSERT_FALSE(result.ok());
    // The message uses the name passed in, not any path stored for the port.
    EXPECT_EQ(result.error().message, "the route chain of sink 'Root.b::v' comes back to a port it already passed");
  }
}

}  // namespace
}  // namespace kestavo
