#include "brenkbase/Any.h"

#include <gtest/gtest.h>

#include <string>

namespace brenk {
namespace {

TEST(AnyTest, HoldsCopiesAndMovesValues) {
  Any empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.Is<int>());
  EXPECT_EQ(empty.Type(), typeid(void));

  Any b = true;
  EXPECT_TRUE(b.Is<bool>());
  EXPECT_FALSE(b.Is<int>());
  EXPECT_TRUE(b.AnyCast<bool>());

  Any s = std::string("text");
  Any copy = s;
  EXPECT_EQ(AnyCast<std::string>(copy), "text");
  EXPECT_EQ(s.AnyCast<std::string>(), "text");
  Any moved = std::move(s);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(moved.AnyCast<const std::string&>(), "text");
  copy = 7;
  EXPECT_EQ(copy.AnyCast<int>(), 7);
  EXPECT_EQ(copy.Type(), typeid(int));
}

TEST(AnyDeathTest, WrongTypeEndsProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Any b = true;
  EXPECT_DEATH(b.AnyCast<int>(), "Check failed \\(Is<U>\\(\\)\\)");
  Any empty;
  EXPECT_DEATH(empty.AnyCast<bool>(), "Is<U>");
}

}  // namespace
}  // namespace brenk
