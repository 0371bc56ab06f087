#include "support/boxed.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestavo {
namespace {

TEST(Boxed, AssignsLikeAnOptional) {
  Boxed<std::string> b;
  EXPECT_FALSE(b.has_value());
  EXPECT_EQ(b.as_optional(), std::nullopt);

  b = "e12";  // a value the boxed type is made from
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "e12");
  EXPECT_EQ(b.as_optional(), std::optional<std::string>("e12"));

  const std::optional<std::string> kept("kept");
  b = kept;  // an optional lvalue is copied, and stays as it was
  EXPECT_EQ(*b, "kept");
  EXPECT_EQ(kept, std::optional<std::string>("kept"));
  b = std::optional<std::string>();
  EXPECT_FALSE(b);

  std::string& made = b.emplace(3, 'x');
  EXPECT_EQ(made, "xxx");
  EXPECT_EQ(&made, &*b);
  b.emplace("again");
  EXPECT_EQ(*b, "again");
  b = std::nullopt;
  EXPECT_EQ(b, std::nullopt);
}

}  // namespace
}  // namespace kestavo
