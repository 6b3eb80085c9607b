/*
 * Checks the search for the first index entry strictly later than a timestamp, with and without a
 * starting hint.
 */
#include "av_toolbox/av_stream_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace zor {
namespace {

TEST(AVStreamIndexTest, FastSearchFindsFirstLaterEntry) {
  std::vector<AVIndexEntry> entries(4);
  for (int i = 0; i < 4; ++i) entries[i].timestamp = i * 10;
  struct Case {
    int64_t timestamp;
    int hint;
    int expected;
  } cases[] = {{20, -1, 3}, {30, -1, 4}, {5, -1, 1}, {-1, -1, 0}, {20, 2, 3}, {20, 0, 3}, {10, 7, 2}, {29, 2, 3}};
  // Entries stand at 0, 10, 20 and 30: timestamp 20 gives 3 because an equal entry is not later,
  // and 30 gives 4, the entry count.
  for (const auto& c : cases) {
    EXPECT_EQ(FastSearchNextTimestampIndex(entries.data(), 4, c.timestamp, c.hint), c.expected)
        << "timestamp " << c.timestamp << " hint " << c.hint;
  }
  EXPECT_EQ(FastSearchNextTimestampIndex(entries.data(), 0, 5, -1), -1);
  EXPECT_EQ(FastSearchNextTimestampIndex(nullptr, 0, 5, -1), -1);
}

}  // namespace
}  // namespace zor
