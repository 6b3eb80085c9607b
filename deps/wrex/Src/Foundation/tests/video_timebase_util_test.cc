#include <gtest/gtest.h>

#include "Util/Media/video_timebase_util.h"

namespace wrex {
namespace {

TEST(VideoTimebaseUtil, SnapsFrameRates) {
  struct Case {
    double fps;
    int num, den;
  } cases[] = {
      {29.97, 30000, 1001},    // exact key
      {29.976, 30000, 1001},   // within 0.01 of 29.97
      {29.975, 30000, 1001},
      {23.976, 24000, 1001},   {59.94, 60000, 1001},   {99.9, 100000, 1001}, {119.88, 120000, 1001},
      {179.82, 180000, 1001},  {199.8, 200000, 1001},  {239.76, 240000, 1001},
      {59.945, 60000, 1001},   // within 0.01 of 59.94
      {59.96, 59960, 1000},    // 0.02 away: the rate itself
      {30.0, 30000, 1000},     // no key: the rate x 1000
      {24.5, 24500, 1000},     // not cut to its whole number
      {25.0, 25000, 1000},     {12.5, 12500, 1000},
      {59.9554, 59955, 1000},  // in thousandths
      {29.9996, 30000, 1000},
  };
  for (const auto& c : cases) {
    const AVRational rate = AChoosProresFrameRateRational(c.fps);
    EXPECT_EQ(rate.num, c.num) << c.fps;
    EXPECT_EQ(rate.den, c.den) << c.fps;
    EXPECT_EQ(AChoosProresFrameRate(c.fps), c.num) << c.fps;  // a clip's frame time base {1, N}
  }
}

}  // namespace
}  // namespace wrex
