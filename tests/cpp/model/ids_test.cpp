/*
 * Checks the id types: that each kind of id is its own type, their debug text, the null key,
 * ordering by index then version, and how normalized settles a stored version.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "model/ids.hpp"

namespace kestavo {
namespace {

// Checked at compile time, so code passing a PortId where a BlockId is expected, or a SystemId as
// a PortId, fails to build.
static_assert(!std::is_convertible_v<PortId, BlockId>, "identifier types must not mix");
static_assert(!std::is_convertible_v<SystemId, PortId>, "identifier types must not mix");

TEST(Ids, DebugTexts) {
  EXPECT_EQ((PortId{3, 1}).debug(), "PortId(3v1)");
  EXPECT_EQ((BlockId{3, 1}).debug(), "BlockId(3v1)");
  EXPECT_EQ((SystemId{1, 1}).debug(), "SystemId(1v1)");
  EXPECT_EQ((PortId{7, 3}).debug(), "PortId(7v3)");
  EXPECT_EQ((SystemId{7, 3}).debug(), "SystemId(7v3)");
  EXPECT_EQ(PortId::null().debug(), "PortId(null)");
  // Any id whose index is kNullIndex prints as null, whatever its version.
  EXPECT_EQ((PortId{kNullIndex, 5}).debug(), "PortId(null)");
}

TEST(Ids, NullKey) {
  EXPECT_EQ(PortId::null().idx, 0xFFFFFFFFu);
  EXPECT_EQ(PortId::null().version, 1u);
  EXPECT_TRUE((PortId{kNullIndex, 8}).is_null());
  EXPECT_FALSE((PortId{1, 1}).is_null());
}

TEST(Ids, OrderIsIndexThenVersion) {
  EXPECT_LT((PortId{2, 9}), (PortId{3, 1}));
  EXPECT_LT((PortId{3, 1}), (PortId{3, 3}));
  EXPECT_EQ((BlockId{3, 1}), (BlockId{3, 1}));
  EXPECT_NE((BlockId{3, 1}), (BlockId{3, 3}));
}

TEST(Ids, StoredVersionsAreNormalised) {
  // As these cases show, an even version is raised to the next odd one (2 becomes 3) and an odd
  // one is kept. A null index collapses to the single null key, whose version is 1.
  EXPECT_EQ(PortId::normalized(4, 2), (PortId{4, 3}));
  EXPECT_EQ(PortId::normalized(4, 7), (PortId{4, 7}));
  EXPECT_EQ(PortId::normalized(kNullIndex, 8), PortId::null());
  EXPECT_EQ(PortId::normalized(kNullIndex, 8).version, 1u);
}

}  // namespace
}  // namespace kestavo
