#include <gtest/gtest.h>

#include "Util/Media/video_timebase_util.h"

namespace wrex {
namespace {

TEST(VideoTimebaseUtil, ChoosesTimeBaseDenominator) {
  struct Case {
    double fps;
    int den;
  } cases[] = {
      {29.97, 30000},    // exact key
      {29.976, 30000},   // within 0.01 of 29.97
      {23.976, 24000},   {59.94, 60000},  {99.9, 100000}, {119.88, 120000},
      {179.82, 180000},  {199.8, 200000}, {239.76, 240000},
      {30.0, 30000},     // no key: whole rate x 1000
      {24.5, 24000},     // truncated first
      {25.0, 25000},     {12.5, 12000},
      {59.945, 60000},   // within 0.01 of 59.94
      {59.96, 59000},    // 0.02 away: plain truncation
  };
  for (const auto& c : cases) EXPECT_EQ(AChoosProresFrameRate(c.fps), c.den) << c.fps;
}

}  // namespace
}  // namespace wrex
