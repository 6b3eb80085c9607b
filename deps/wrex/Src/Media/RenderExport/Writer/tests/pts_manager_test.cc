/*
 * Checks the frame rates, time bases, durations and running timestamps that the manager derives
 * from a frame rate and from the audio settings.
 */
#include <gtest/gtest.h>

#include "pts_manager.h"

namespace wrex {
namespace {

TEST(PtsManager, VideoTimeBases) {
  struct Case {
    double fps;
    bool frameTimebase;
    AVRational rate, timebase;
    double durationMs, durationPts;
    int64_t thirdPts;
  } cases[] = {
      {29.97, true, {30000, 1001}, {1001, 30000}, 33.366667, 1, 2},
      {29.975, true, {30000, 1001}, {1001, 30000}, 33.366667, 1, 2},
      {30.0, true, {30000, 1000}, {1000, 30000}, 33.333333, 1, 2},
      {12.5, true, {12500, 1000}, {1000, 12500}, 80.0, 1, 2},
      {29.97, false, {30000, 1001}, {1, 30000}, 33.366667, 1001, 2002},
  };
  for (const auto& c : cases) {
    PtsManager pts(c.fps, c.frameTimebase);
    // The rate is compared by value, so 30/1 would equal 30000/1000; the time base must match in
    // numerator and denominator.
    EXPECT_EQ(av_cmp_q(pts.GetVideoFramerate(), c.rate), 0) << c.fps;
    EXPECT_EQ(pts.GetVideoTimebase().num, c.timebase.num) << c.fps;
    EXPECT_EQ(pts.GetVideoTimebase().den, c.timebase.den) << c.fps;
    EXPECT_NEAR(pts.VideoDurationMs(), c.durationMs, 1e-6) << c.fps;
    EXPECT_DOUBLE_EQ(pts.VideoDurationPts(), c.durationPts) << c.fps;
    EXPECT_EQ(pts.NextVideoPts(), 0);
    pts.NextVideoPts();
    EXPECT_EQ(pts.NextVideoPts(), c.thirdPts) << c.fps;
    EXPECT_EQ(pts.GetVideoFrameCnt(), 3);
  }
}

TEST(PtsManager, AudioDurations) {
  PtsManager pts(30, true);
  EXPECT_DOUBLE_EQ(pts.AudioDurationMs(), 21.333);  // before InitAudio
  struct Case {
    int frameSize, rate;
    int size;
    double ms, durationPts;
  } cases[] = {
      {0, 44100, 1024, 23.219955, 1024},
      {1024, 48000, 1024, 21.333333, 1024},
      {960, 48000, 960, 20.0, 960},
  };
  for (const auto& c : cases) {
    // The same manager is set up again for each case, so every call must replace the previous
    // frame size and rate.
    pts.InitAudio(c.frameSize, c.rate, {1, c.rate});
    EXPECT_EQ(pts.AudioFrameSize(), c.size);
    EXPECT_NEAR(pts.AudioDurationMs(), c.ms, 1e-6) << c.rate;
    EXPECT_DOUBLE_EQ(pts.AudioDurationPts(), c.durationPts);
  }
}

}  // namespace
}  // namespace wrex
