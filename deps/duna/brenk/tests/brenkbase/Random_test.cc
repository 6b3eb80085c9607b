/*
 * Checks that RandBytes writes to its buffer and that GenerateUUID gives distinct ids in the
 * standard form.
 */
#include "brenkbase/Random.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace brenk {
namespace {

TEST(RandomTest, RandBytesFillsBufferAndAcceptsZeroSize) {
  // A marker byte: a size of zero is a success that writes nothing.
  uint8_t none = 0x5a;
  EXPECT_TRUE(RandBytes(&none, 0));
  EXPECT_EQ(none, 0x5a);

  // 64 random bytes being all zero would be a fault, not luck.
  uint8_t buf[64] = {0};
  ASSERT_TRUE(RandBytes(buf, sizeof(buf)));
  bool anyNonZero = false;
  for (uint8_t b : buf) anyNonZero |= b != 0;
  EXPECT_TRUE(anyNonZero);
}

TEST(RandomTest, UuidsAreVersion4LowerCaseAndDistinct) {
  // The third group starts with the version, 4. The fourth starts with 8 to b, as its top two bits
  // are fixed at binary 10.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = GenerateUUID();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RandomDeathTest, NullOutputEndsProcess) {
  EXPECT_DEATH(RandBytes(nullptr, 4), "CHECK_NE\\(output , nullptr\\)");
}

}  // namespace
}  // namespace brenk
