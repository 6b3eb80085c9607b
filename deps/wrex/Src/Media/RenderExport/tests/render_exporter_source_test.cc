/*
 * Checks how clips with speed segments are placed on the output timeline, and how the source picks
 * frame-rate handling and flags for them. A segment's factor is media time per source time, so
 * 1000 ms at 2.0 take 2000 ms and at 0.5 take 500. The tests of a single clip set fields such as
 * outputFps_ and cutDurationMediaMs_ by hand and then call the clip's Build with its index, start
 * and preceding transition. The tests of a whole source add clips and call the source's Build,
 * which works out those values and stores them in the same shared clips. Durations and frame rates
 * are passed in, so the file names need no real files.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render_exporter_source.h"

namespace wrex {
namespace {

// With a kind of 0 passed in, the constructor derives it: a factor above 1 gives 1, or 3 when rp
// is 0.5, and a factor of 1 or less stays 0 whatever rp is. A kind passed in, such as 4, is kept.
// There is no tolerance around 1, so 1.0000001 already counts as slow.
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

// The part of a segment that the tests compare; start and end are source times in ms.
struct Seg {
  double factor, start, end;
};

std::vector<Seg> Segments(const ExporterClip2& clip) {
  std::vector<Seg> out;
  for (const auto& s : clip.GetAllTimeScales()) out.push_back({s.factor, s.startTimeMs, s.endTimeMs});
  return out;
}

// The constructor sorts the given segments, fills gaps with 1x segments and cuts everything to the
// range and the recording. In the second row the neighbouring 1x pieces are not merged, and the
// length is 4 * 1000 + 2 * 1000 = 6000. In the fourth row the 0.5 segment is cut at 3000 and lasts
// 1500.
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
    // The segments are complete right after construction; only the media duration below is read
    // after Build.
    const auto got = Segments(clip);
    // Must be fatal, because the loop indexes the expected list by the size of the actual one.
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

// The fifth and seventh constructor arguments are both frame rates. A seventh of 0 falls back to
// the fifth, here 25. When the two differ, as 29.97 and 30 do, frames are force-added, and the
// time base follows the seventh: 30 * 1000 gives 1/30000.
TEST(ExporterFileClip2, FrameRates) {
  ExporterFileClip2 nominalOnly({"a.mp4"}, 0, 1000, 1000, 25.0, {}, 0, 0);
  EXPECT_DOUBLE_EQ(nominalOnly.GetRealFramerate(), 25.0);
  EXPECT_FALSE(nominalOnly.IsForceAddFrame());
  EXPECT_EQ(nominalOnly.GetFrameTimeBase(), std::make_pair(1, 25000));

  ExporterFileClip2 ntsc({"a.mp4"}, 0, 1000, 1000, 29.97, {}, 30.0, 0);
  EXPECT_TRUE(ntsc.IsForceAddFrame());
  EXPECT_EQ(ntsc.GetFrameTimeBase(), std::make_pair(1, 30000));
}

// For a single file the tail limit lies one frame and 1.5 ms before the end of the recording:
// 10000 - 33.33 - 1.5 = 9965.17. With several files it is the full 10000. The tail has to be
// repeated when the range plus half the transition passes that limit: 9500 + 500 = 10000 does for
// one file but not for two, and 9000 + 250 = 9250 stays below it.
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

  // Half of the preceding 1000 ms transition is taken from before the clip's first source frame,
  // hence -500. The transition begins where the clip starts, at 4000, and so ends at 5000.
  ExporterFileClip2 headed({"a.mp4"}, 0, 5000, 5000, 30.0, {}, 30.0, 0);
  headed.outputFps_ = 30.0;
  headed.Build(1, 4000, 1000);
  EXPECT_DOUBLE_EQ(headed.GetExtendedStartSrcTimeMs(), -500);
  EXPECT_DOUBLE_EQ(headed.GetExtendedMediaTimeMs(), 500);
  EXPECT_DOUBLE_EQ(headed.GetPrevCutEndMediaTimeMs(), 5000);
}

// What counts is the segment's factor divided by the clip's frame scale: 2.0 at scale 1.0 needs
// inserted frames, while at scale 2.0 the surplus input frames already fill the slowdown. Kinds 3
// and 4 are reported as freeze or repeat and not as insertion.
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
    // Set by hand in place of the source's Build, which would derive it from the input and output
    // rates.
    clip.exporterFpsScale_ = c.fpsScale;
    EXPECT_EQ(clip.HasEndFrameInsert(), c.frameInsert) << c.factor << "/" << c.fpsScale << " kind " << c.scal;
    EXPECT_EQ(clip.HasEndFreezeOrRepeat(), c.freezeOrRepeat) << c.factor << "/" << c.fpsScale << " kind " << c.scal;
  }
}


// Passes the same rate for both frame-rate arguments and uses the whole recording as the range. No
// source is left over on either side, so a transition at an end has to repeat frames.
std::shared_ptr<ExporterFileClip2> FileClip(double fps, double durationMs = 10000,
                                            std::vector<ExporterTimeScale2> segments = {},
                                            std::vector<std::string> urls = {"a.mp4"}) {
  return std::make_shared<ExporterFileClip2>(urls, 0, durationMs, durationMs, fps, segments, fps, 0);
}

// A time inside the slowed segment adds up the segments before it: source 1500 gives 500 + 1000 +
// 500 * 2 = 2500.
TEST(ExporterFileClip2, MapsSourceTimesOntoTheTimeline) {
  // [0, 1000) at 1x, [1000, 2000) at 2x, [2000, 3000) at 1x; starts at media 500.
  auto clip = FileClip(30, 3000, {{2.0, 1000, 2000}});
  clip->outputFps_ = 30;
  clip->Build(0, 500, 0);
  struct Case {
    double src, media;
  } cases[] = {
      {0, 500}, {500, 1000}, {1000, 1500}, {1500, 2500}, {2000, 3500}, {2500, 4000}, {3000, 4500},
      {-10, 500},    // before the extended start: clamped to the clip start
      {3600, 4500},  // past the extended end: clamped to the cut end
  };
  for (const auto& c : cases) {
    double media = -1;
    // Clamped times return true as well, so the result alone doesn't tell a caller that the time
    // lay outside the clip.
    EXPECT_TRUE(clip->MapSrcTimeToMediaTime(c.src, media));
    EXPECT_DOUBLE_EQ(media, c.media) << "src " << c.src;
  }
  EXPECT_DOUBLE_EQ(clip->GetCutEndMediaTimeMs(), 4500);
  // The end itself still belongs to the clip; only a later time exceeds it.
  EXPECT_FALSE(clip->IsMediaExceed(4500, "video"));
  EXPECT_TRUE(clip->IsMediaExceed(4500.01, "video"));
}

// A 1x clip starts at media 4000 with a 1000 ms transition before it. Source -500 maps to the clip
// start, earlier times are clamped there, and the first real frame, source 0, comes at 4500,
// halfway through the transition.
TEST(ExporterFileClip2, HeadOfATransitionBeforeTheRecording) {
  auto clip = FileClip(30, 5000);
  clip->outputFps_ = 30;
  clip->Build(1, 4000, 1000);
  double media = -1;
  for (double src : {-500.0, -600.0}) {
    clip->MapSrcTimeToMediaTime(src, media);
    EXPECT_DOUBLE_EQ(media, 4000) << src;
  }
  clip->MapSrcTimeToMediaTime(0, media);
  EXPECT_DOUBLE_EQ(media, 4500);
  EXPECT_DOUBLE_EQ(clip->GetPrevCutRepeatHeadSrcMs(), 0);  // factor 1 at scale 1: no extra allowance
  EXPECT_DOUBLE_EQ(clip->GetPrevCutRepeatHeadFirstSrcMs(), -500);
  EXPECT_TRUE(clip->IsPrevCutNext(5000));
  EXPECT_FALSE(clip->IsPrevCutNext(5000.01));
  EXPECT_FALSE(clip->IsCutPrev(1e9));  // last clip: no transition after it

  double progress = 0;
  // Counts output frames from the extended start: 3 * 33.33 - 500 = -400.
  EXPECT_TRUE(clip->RepeatHeadSrcProgressTime(3, progress));
  EXPECT_NEAR(progress, 3 * 1000.0 / 30 - 500, 1e-9);

  // A sped-up clip (2 source ms per media ms at scale 1) needs head copies beyond 0.
  auto fast = FileClip(30, 5000, {{0.5, 0, 5000}});
  fast->outputFps_ = 30;
  fast->Build(1, 4000, 1000);
  EXPECT_DOUBLE_EQ(fast->GetExtendedStartSrcTimeMs(), -1000);
  EXPECT_DOUBLE_EQ(fast->GetExtendedMediaTimeMs(), 500);
  EXPECT_NEAR(fast->GetPrevCutRepeatHeadSrcMs(), (1 / 0.5 - 1) * 1000.0 / 30 + 2.0, 1e-9);
}

// The range ends at 9500 and half of the 1000 ms transition extends it to 10000, so the transition
// covers media 9000 to 10000, with 9000 included.
TEST(ExporterFileClip2, TransitionToTheNextClipAndTheRepeatTail) {
  auto shortEnd = std::make_shared<ExporterFileClip2>(std::vector<std::string>{"a.mp4"}, 0, 9500, 10000, 30.0,
                                                      std::vector<ExporterTimeScale2>{}, 30.0, 0);
  shortEnd->outputFps_ = 30;
  shortEnd->cutDurationMediaMs_ = 1000;
  shortEnd->Build(0, 0, 0);
  EXPECT_FALSE(shortEnd->IsCutPrev(8999.9));
  EXPECT_TRUE(shortEnd->IsCutPrev(9000));
  EXPECT_DOUBLE_EQ(shortEnd->GetCutEndMediaTimeMs(), 10000);

  struct Case {
    double src;
    int n;
    bool ok;
    double progress;
  } cases[] = {
      {9000, 2, true, 9000 + 2 * 1000.0 / 30},
      {10000, 1, true, 10000 + 1000.0 / 30},
      {10001, 1, false, 10000},  // past the extended end
      {-1, 1, false, 1000.0 / 30},
  };
  // progress is written even when the call returns false. Past the extended end it is set to that
  // end, 10000; before the start the time is clamped to 0 and the frame step still added, giving
  // 33.33.
  for (const auto& c : cases) {
    double progress = -1;
    EXPECT_EQ(shortEnd->RepeatTailSrcTimeToSrcProgressTime(c.src, c.n, progress), c.ok) << c.src;
    EXPECT_NEAR(progress, c.progress, 1e-9) << c.src;
  }
  // The mapping calls above don't set this flag; it changes here only through the setter.
  EXPECT_FALSE(shortEnd->IsCutsceneRepeatTailOver());
  shortEnd->SetCutsceneRepeatTailOver(true);
  EXPECT_TRUE(shortEnd->IsCutsceneRepeatTailOver());
}

TEST(ExporterFileClip2, FirstFrameOffsetOfRepeatIntervalClips) {
  auto plain = FileClip(30);
  plain->outputFps_ = 30;
  plain->Build(0, 0, 0);
  plain->SetFirstFrameMediaTime(40);
  EXPECT_DOUBLE_EQ(plain->GetFirstFrameMediaTime(), 0);  // no repeat interval: untouched

  auto pal = FileClip(25);
  pal->outputFps_ = 30;
  pal->rebuildFps_ = 25;
  pal->rebuildInterval_ = 5;
  pal->Build(0, 0, 0);
  pal->SetFirstFrameMediaTime(40);
  EXPECT_NEAR(pal->GetFirstFrameMediaTime(), 40 * 25.0 / 30, 1e-9);
}

// An interval of -1 together with a rebuildFps of 0 means that no frames are repeated at a fixed
// interval.
struct RateCase {
  double input, output;
  double scale;
  int interval;
  double rebuildFps;
};

// Inputs at 25 fps or 2, 4 or 8 times that are thinned to 25 by the scale, and repeating one frame
// in every 5 then gives 30. For 24 and 23.976 the interval is 4, as 4 frames become 5. Other
// inputs get only a scale: near-multiples are rounded, so 59.94 to 30 gives 2.0 and 24.5 to 30
// gives 1.0, while 30 to 25 stays at 1.2. An output of 29.97 qualifies for repeating, but
// 30000/1001 does not.
TEST(RenderExporterSource, FrameRateDecisions) {
  const RateCase cases[] = {
      {25, 30, 1.0, 5, 25},     {50, 30, 2.0, 5, 25},    {100, 30, 4.0, 5, 25},  {200, 30, 8.0, 5, 25},
      {24, 30, 1.0, 4, 24},     {23.976, 30, 1.0, 4, 24}, {24.5, 30, 1.0, -1, 0}, {59.94, 30, 2.0, -1, 0},
      {60, 30, 2.0, -1, 0},     {119.88, 30, 4.0, -1, 0}, {179.82, 30, 6.0, -1, 0}, {239.76, 30, 8.0, -1, 0},
      {99.9, 25, 4.0, -1, 0},   {49.95, 25, 2.0, -1, 0}, {30, 25, 1.2, -1, 0},    {15, 30, 0.5, -1, 0},
      {15, 25, 0.6, -1, 0},     {25, 29.97, 1.0, 5, 25}, {25, 30000.0 / 1001, 1.0, -1, 0},
      {30, 30, 1.0, -1, 0},
  };
  for (const auto& c : cases) {
    RenderExporterSource source;
    auto clip = FileClip(c.input, 2000);
    source.AddClip(clip);
    source.Build(c.output);
    EXPECT_NEAR(clip->GetFrameScale(), c.scale, 1e-9) << c.input << " -> " << c.output;
    EXPECT_EQ(clip->rebuildInterval_, c.interval) << c.input << " -> " << c.output;
    EXPECT_DOUBLE_EQ(clip->rebuildFps_, c.rebuildFps) << c.input << " -> " << c.output;
    EXPECT_EQ(source.HasRepeatInterval(), c.interval > 0) << c.input << " -> " << c.output;
  }
}

// The second clip starts half a transition early, at 4000 - 500 = 3500, and both clips are
// extended by 500 ms of source to cover the overlap from 3500 to 4500. The total is still 4000 +
// 6000 = 10000, so a transition doesn't shorten the film.
TEST(RenderExporterSource, LaysClipsOutWithTheirTransitions) {
  RenderExporterSource source;
  auto first = FileClip(30, 4000);
  auto second = FileClip(30, 6000);
  first->cutDurationMediaMs_ = 1000;
  second->cutDurationMediaMs_ = 700;  // the last clip's is forced to 0
  source.AddClip(first);
  source.AddClip(second);
  source.Build(30);
  EXPECT_TRUE(source.HasCutscene());
  EXPECT_TRUE(source.HasAudio());
  EXPECT_DOUBLE_EQ(second->cutDurationMediaMs_, 0);
  EXPECT_DOUBLE_EQ(second->GetStartMediaTimeMs(), 3500);
  EXPECT_DOUBLE_EQ(second->GetPreCutDurationMediaMs(), 1000);
  EXPECT_DOUBLE_EQ(source.GetTotalDurationMs(), 10000);
  EXPECT_EQ(first->GetClipIndex(), 0);
  EXPECT_EQ(second->GetClipIndex(), 1);
  EXPECT_DOUBLE_EQ(first->GetExtendedEndSrcTimeMs(), 4500);
  EXPECT_DOUBLE_EQ(second->GetExtendedStartSrcTimeMs(), -500);
}

// Only the segment with 0.5 as its fourth value, which makes it kind 3, counts as a freeze; a
// plain slowdown doesn't. A silent clip has no audio of its own, but one music clip is enough for
// the source to have some.
TEST(RenderExporterSource, FlagsOfSegmentsAndAudio) {
  struct Case {
    const char* name;
    std::vector<ExporterTimeScale2> segments;
    bool silent, withMusic;
    bool freeze, audio;
  } cases[] = {
      {"plain, silent", {}, true, false, false, false},
      {"plain, with music", {}, true, true, false, true},
      {"freeze segment", {{2.0, 0, 1000, 0.5}}, false, false, true, true},
      {"slowed insertion is no freeze", {{2.0, 0, 1000}}, false, false, false, true},
  };
  for (const auto& c : cases) {
    RenderExporterSource source;
    auto clip = FileClip(30, 2000, c.segments);
    clip->silent_ = c.silent;
    source.AddClip(clip);
    if (c.withMusic) source.AddBGMClip(std::make_shared<ExportBGMClip>());
    source.Build(30);
    EXPECT_EQ(source.HasFreeze(), c.freeze) << c.name;
    EXPECT_EQ(source.HasAudio(), c.audio) << c.name;
  }
  RenderExporterSource empty;
  empty.Build(30);
  EXPECT_DOUBLE_EQ(empty.GetTotalDurationMs(), 0);
  EXPECT_FALSE(empty.HasAudio());
}

// Asking for the total before Build aborts instead of returning 0, since 0 is a valid answer for
// an empty source that was built.
TEST(RenderExporterSourceDeathTest, TotalDurationBeforeBuild) {
  RenderExporterSource source;
  EXPECT_DEATH(source.GetTotalDurationMs(), "get total duration not built");
}

}  // namespace
}  // namespace wrex
