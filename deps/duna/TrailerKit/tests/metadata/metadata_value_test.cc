#include "metadata/metadata_value.h"

#include <gtest/gtest.h>

namespace extra_info {
namespace {

TEST(MetadataValueTest, OwnsCopiesAndReadsScalars) {
  MetadataValue empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(MetadataValue("", 0).data(), nullptr);

  const uint8_t bytes[] = {0x34, 0x12, 0x00, 0x00, 0x99, 0x88};
  MetadataValue v(bytes, sizeof(bytes));
  MetadataValue copy = v;
  EXPECT_NE(copy.data(), v.data());
  EXPECT_EQ(copy, v);
  EXPECT_EQ(MetadataValue(bytes, 2).As<uint32_t>(), 0x1234u);  // zero-extended
  EXPECT_EQ(v.As<uint32_t>(), 0x1234u);                         // cut to 4 bytes
  EXPECT_EQ(empty.As<double>(), 0.0);

  MetadataValue moved = std::move(copy);
  EXPECT_EQ(moved, v);
  EXPECT_TRUE(copy.empty());
  moved = MetadataValue::Of<int64_t>(-1);
  EXPECT_EQ(moved.length(), 8u);
  EXPECT_EQ(moved.As<int64_t>(), -1);
}

}  // namespace
}  // namespace extra_info
