// Picture timing rebuilt from picture order counts.
#include <gtest/gtest.h>

#include <vector>

#include "composition.h"

namespace mp4repair_test {
namespace {

using zor::mp4repair::PictureDurations;

TEST(Mp4RepairCompositionTest, GapsInTheCountsLengthenThePictureBefore) {
  struct Case {
    const char* name;
    std::vector<int32_t> pocs;
    std::vector<bool> sync;
    std::vector<size_t> restarts;
    std::vector<int32_t> durations;
  };
  const Case cases[] = {
      {"no gap", {0, 2, 4, 6}, {true, false, false, false}, {}, {10, 10, 10, 10}},
      // Decode order I0 P4 B2 P8 (B6 dropped) P10: presentation 0 2 4 8 10.
      {"dropped B-picture", {0, 4, 2, 8, 10}, {true, false, false, false, false}, {}, {10, 10, 20, 10, 10}},
      // A second IDR sequence: its counts start again; the gap is inside it.
      {"two sequences", {0, 2, 0, 4, 6}, {true, false, true, false, false}, {}, {10, 10, 20, 10, 10}},
      // Behind damage the scan restarted the counts at a non-IDR keyframe.
      {"restart", {0, 2, 10, 12}, {true, false, true, false}, {2}, {10, 10, 10, 10}},
      // Counts far apart are no dropped pictures.
      {"wide jump", {0, 2, 200, 202}, {true, false, false, false}, {}, {10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PictureDurations(c.pocs, c.sync, 10, c.restarts), c.durations);
  }
  EXPECT_TRUE(PictureDurations({}, {}, 10).empty());
  EXPECT_TRUE(PictureDurations({4, 4}, {true, false}, 10).empty());
}

}  // namespace
}  // namespace mp4repair_test
