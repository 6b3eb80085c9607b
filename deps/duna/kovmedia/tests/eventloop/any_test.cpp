#include "any.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace zor {
namespace {

TEST(ZorAnyTest, CopiesCastsAndRejectsOtherTypes) {
  any empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.type(), typeid(void));

  auto shared = std::make_shared<int>(5);
  any a = shared;
  any b = a;  // clone
  EXPECT_EQ(shared.use_count(), 3);
  EXPECT_EQ(*any_cast<std::shared_ptr<int>>(b), 5);
  b = std::string("s");
  EXPECT_EQ(shared.use_count(), 2);
  EXPECT_EQ(any_cast<std::string>(b), "s");
  any moved = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(any_cast<std::shared_ptr<int>>(moved), shared);

  testing::internal::CaptureStderr();
  EXPECT_THROW(any_cast<int>(b), std::bad_cast);
  EXPECT_THROW(any_cast<int>(empty), std::bad_cast);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string("any_cast badcast. name: ") + typeid(int).name() + ", " +
                     typeid(std::string).name()),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" E any.h:"), std::string::npos) << err;
}

}  // namespace
}  // namespace zor
