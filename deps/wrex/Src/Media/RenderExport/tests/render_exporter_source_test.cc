#include <gtest/gtest.h>

#include <vector>

#include "render_exporter_source.h"

namespace wrex {
namespace {

TEST(ExporterTimeScale2, SlowSegmentsGetTheirKind) {
  struct Case {
    double factor, rp;
    int scal, expected;
  } cases[] = {
      {2.0, 0, 0, 1}, {2.0, 0.5, 0, 3}, {1.0, 0.5, 0, 0}, {0.5, 0.5, 0, 0}, {2.0, 0, 4, 4}, {1.0000001, 0, 0, 1},
  };
  for (const auto& c : cases) {
    ExporterTimeScale2 scale(c.factor, 0, 1000, c.rp, 0, -1, false, c.scal);
    EXPECT_EQ(scale.scal, c.expected) << c.factor << " rp " << c.rp;
  }
}

struct Seg {
  double factor, start, end;
};

std::vector<Seg> Segments(const ExporterClip2& clip) {
  std::vector<Seg> out;
  for (const auto& s : clip.GetAllTimeScales()) out.push_back({s.factor, s.startTimeMs, s.endTimeMs});
  return out;
}

TEST(ExporterFileClip2, SegmentsCoverTheRangeWithoutHoles) {
  struct Case {
    const char* name;
    double start, end, srcDuration;
    std::vector<ExporterTimeScale2> given;
    std::vector<Seg> expected;
    double mediaDuration;
  } cases[] = {
      {"none given", 0, 5000, 5000, {}, {{1.0, 0, 5000}}, 5000},
      {"two with gaps, out of order",
       0,
       5000,
       5000,
       {{1.0, 3000, 4000}, {2.0, 1000, 2000}},
       {{1.0, 0, 1000}, {2.0, 1000, 2000}, {1.0, 2000, 3000}, {1.0, 3000, 4000}, {1.0, 4000, 5000}},
       6000},
      {"end beyond the recording is lowered", 0, 12000, 10000, {}, {{1.0, 0, 10000}}, 10000},
      {"last segment past the range is cut", 0, 3000, 10000, {{0.5, 0, 4000}}, {{0.5, 0, 3000}}, 1500},
      {"range inside the recording", 500, 1500, 10000, {}, {{1.0, 500, 1500}}, 1000},
  };
  for (const auto& c : cases) {
    ExporterFileClip2 clip({"a.mp4"}, c.start, c.end, c.srcDuration, 30.0, c.given, 30.0, 0);
    const auto got = Segments(clip);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].factor, c.expected[i].factor) << c.name << " #" << i;
      EXPECT_DOUBLE_EQ(got[i].start, c.expected[i].start) << c.name << " #" << i;
      EXPECT_DOUBLE_EQ(got[i].end, c.expected[i].end) << c.name << " #" << i;
    }
    clip.outputFps_ = 30.0;
    clip.Build(0, 0, 0);
    EXPECT_DOUBLE_EQ(clip.GetDurationMediaMs(), c.mediaDuration) << c.name;
  }
}

TEST(ExporterFileClip2, FrameRates) {
  ExporterFileClip2 nominalOnly({"a.mp4"}, 0, 1000, 1000, 25.0, {}, 0, 0);
  EXPECT_DOUBLE_EQ(nominalOnly.GetRealFramerate(), 25.0);
  EXPECT_FALSE(nominalOnly.IsForceAddFrame());
  EXPECT_EQ(nominalOnly.GetFrameTimeBase(), std::make_pair(1, 25000));

  ExporterFileClip2 ntsc({"a.mp4"}, 0, 1000, 1000, 29.97, {}, 30.0, 0);
  EXPECT_TRUE(ntsc.IsForceAddFrame());
  EXPECT_EQ(ntsc.GetFrameTimeBase(), std::make_pair(1, 30000));
}

TEST(ExporterFileClip2, BuildPlacesTransitionsAndTheTailLimit) {
  struct Case {
    std::vector<std::string> urls;
    double end, cut;
    double tailLimit;
    bool repeatTail;
  } cases[] = {
      {{"a.mp4"}, 9500, 1000, 10000 - 1000.0 / 30 - 1.5, true},
      {{"a_00_.mp4", "a_10_.mp4"}, 9500, 1000, 10000, false},
      {{"a.mp4"}, 9000, 500, 10000 - 1000.0 / 30 - 1.5, false},
  };
  for (const auto& c : cases) {
    ExporterFileClip2 clip(c.urls, 0, c.end, 10000, 30.0, {}, 30.0, 0);
    clip.outputFps_ = 30.0;
    clip.cutDurationMediaMs_ = c.cut;
    clip.Build(3, 2000, 0);
    EXPECT_EQ(clip.GetClipIndex(), 3);
    EXPECT_NEAR(clip.GetTailSrcLimitMs(), c.tailLimit, 1e-9) << c.urls.size() << " urls, end " << c.end;
    EXPECT_EQ(clip.IsCutRepeatTail(), c.repeatTail) << c.urls.size() << " urls, end " << c.end;
    EXPECT_DOUBLE_EQ(clip.GetExtendedEndSrcTimeMs(), c.end + c.cut / 2);
    EXPECT_DOUBLE_EQ(clip.GetStartMediaTimeMs(), 2000);
    EXPECT_DOUBLE_EQ(clip.GetCutEndMediaTimeMs(), 2000 + c.end + c.cut / 2);
  }

  ExporterFileClip2 headed({"a.mp4"}, 0, 5000, 5000, 30.0, {}, 30.0, 0);
  headed.outputFps_ = 30.0;
  headed.Build(1, 4000, 1000);
  EXPECT_DOUBLE_EQ(headed.GetExtendedStartSrcTimeMs(), -500);
  EXPECT_DOUBLE_EQ(headed.GetExtendedMediaTimeMs(), 500);
  EXPECT_DOUBLE_EQ(headed.GetPrevCutEndMediaTimeMs(), 5000);
}

TEST(ExporterFileClip2, EndQueriesUseTheFrameScale) {
  struct Case {
    double factor, fpsScale;
    int scal;
    bool frameInsert, freezeOrRepeat;
  } cases[] = {
      {2.0, 1.0, 0, true, false}, {2.0, 2.0, 0, false, false}, {2.0, 1.0, 3, false, true},
      {2.0, 1.0, 4, false, true}, {1.0, 1.0, 0, false, false},
  };
  for (const auto& c : cases) {
    ExporterFileClip2 clip({"a.mp4"}, 0, 1000, 1000, 30.0, {{c.factor, 0, 1000, 0, 0, -1, false, c.scal}}, 30.0, 0);
    clip.exporterFpsScale_ = c.fpsScale;
    EXPECT_EQ(clip.HasEndFrameInsert(), c.frameInsert) << c.factor << "/" << c.fpsScale << " kind " << c.scal;
    EXPECT_EQ(clip.HasEndFreezeOrRepeat(), c.freezeOrRepeat) << c.factor << "/" << c.fpsScale << " kind " << c.scal;
  }
}

}  // namespace
}  // namespace wrex
