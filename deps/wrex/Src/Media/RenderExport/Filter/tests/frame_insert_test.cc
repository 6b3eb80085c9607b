/*
 * Checks how FrameInsert fills the time between two units with interpolated or repeated frames,
 * for both input and output units. Specs give the times and counts, Feed drives the inserter as a
 * filter would, and each emitted frame becomes a short text that is compared with a table. Further
 * tests look at the pixels of interpolated frames, at the panorama mode and at the text form of
 * the meta. The pictures come from the 12 shared decoded frames, and their identity shows whether
 * a frame was reused.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "chain_test_support.h"
#include "ex_mat_color_type.h"
#include "frame_insert.h"
#include "test_sources.h"

namespace wrex {
namespace {

using zor::test::LogCapture;

// A count of -1 means not set. insertCnt is separate from the other three: it goes to the
// frameInsertCnt_ of an output unit and not into InsertInfo.
struct Spec {
  double src, media;
  int freeze = -1, repeat = -1, insert = -1, insertCnt = -1;
};

// Only the meta copy is changed, so the shared frames keep their own times. The frame index must
// be below 12, or at() throws.
std::shared_ptr<zor::MediaSample> SampleOf(const Spec& s, size_t frame) {
  auto sample = test::Reshare(test::AvFrames().at(frame));
  auto& m = *sample->meta;
  m.srcTimeMs = s.src;
  m.srcProgressTimeMs = s.src;
  m.mediaTimeMs = s.media;
  m.srcIdxTimed = zor::IdxTimed(0, s.src);
  return sample;
}

std::shared_ptr<InsertInfo> Info(const Spec& s) {
  // A unit without any of the three counts gets no InsertInfo at all, which is what the tables
  // mean by an unmarked unit.
  if (s.freeze < 0 && s.repeat < 0 && s.insert < 0) return nullptr;
  auto info = std::make_shared<InsertInfo>();
  info->freezeCnt = s.freeze;
  info->repeatCnt = s.repeat;
  info->frameInsertNum = s.insert;
  return info;
}

// The letters stand for media time, source time, source progress, srcIdxTimed time and insert
// offset. Two decimals hide rounding noise, so 99.99 / 3 reads as 33.33.
std::string Describe(const zor::MediaSampleMeta& m, bool sameFrame) {
  char text[160];
  snprintf(text, sizeof(text), "m%.2f s%.2f p%.2f g%.2f o%.2f %s", m.mediaTimeMs, m.srcTimeMs, m.srcProgressTimeMs,
           m.srcIdxTimed.timeMs, InsertOffsetMs(m), sameFrame ? "copy" : "new");
  return text;
}

// Feeds the units as a filter does and describes every emitted frame; "|" marks the clip end.
template <typename Unit>
std::vector<std::string> Feed(FrameInsert& insert, const std::vector<std::shared_ptr<Unit>>& units,
                             const std::function<std::shared_ptr<zor::MediaSample>(const Unit&)>& sampleOf) {
  std::vector<std::string> out;
  auto take = [&](const std::shared_ptr<Unit>& u) {
    const auto& s = sampleOf(*u);
    bool same = false;
    // Compares frame pointers and not pixels: "copy" means that one of the decoded frames was
    // passed on, "new" that another frame was made.
    for (const auto& f : test::AvFrames()) same |= f->frame == s->frame;
    out.push_back(Describe(*s->meta, same));
  };
  for (size_t i = 0; i < units.size(); ++i) {
    insert.SetInput(units[i]);
    // The first unit has no successor yet, so there is no interval to fill. From the second on,
    // each input is drained until GetFrame leaves u empty, before the next one goes in.
    if (i == 0) continue;
    for (;;) {
      std::shared_ptr<Unit> u;
      insert.GetFrame(u);
      if (!u) break;
      take(u);
    }
  }
  out.push_back("|");
  std::shared_ptr<Unit> stray;
  // After the drain nothing may be left; a leftover frame shows up as "stray" and breaks the
  // comparison.
  insert.GetFrame(stray);
  if (stray) out.push_back("stray");
  // The last unit has no successor, so its frames come from GetRepeatLastFrame by index. The limit
  // of 10 keeps a call that never returns empty from hanging the test.
  for (int i = 0; i < 10; ++i) {
    std::shared_ptr<Unit> u;
    insert.GetRepeatLastFrame(u, i);
    if (!u) break;
    take(u);
  }
  return out;
}

// With logged left null the log is not checked.
struct Case {
  const char* name;
  std::vector<Spec> units;
  std::vector<std::string> expected;
  const char* logged = nullptr;
};

TEST(FrameInsert, InputVariant) {
  ASSERT_EQ(test::AvFrames().size(), 12u);
  // Freeze 4 over 100 ms gives steps of 25: 0, 25, 50, 75. At the clip end the marked last unit
  // goes on at 100 to 175 with its source time held at 100. In the second case the media step
  // stays 25 while the source moves by 50 / 4 = 12.5; the third frame would land on 150, the next
  // unit's time, and is dropped. Repeat 3 over 90 ms steps by 30 and reuses the picture. With
  // equal media times, 99.99 / 3 = 33.33 spaces the media and 30 / 3 = 10 the source progress.
  const Case cases[] = {
      {"freeze 4 then a marked unit",
       {{0, 0, 4}, {100, 100, 4}},
       {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "m25.00 s25.00 p25.00 g25.00 o25.00 new",
        "m50.00 s50.00 p50.00 g50.00 o50.00 new", "m75.00 s75.00 p75.00 g75.00 o75.00 new", "|",
        "m100.00 s100.00 p100.00 g100.00 o0.00 copy", "m125.00 s100.00 p125.00 g100.00 o25.00 copy",
        "m150.00 s100.00 p150.00 g100.00 o50.00 copy", "m175.00 s100.00 p175.00 g100.00 o75.00 copy"}},
      {"an unmarked unit 50 ms on stops at the limit",
       {{0, 0, 4}, {100, 100, 4}, {150, 150}},
       {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "m25.00 s25.00 p25.00 g25.00 o25.00 new",
        "m50.00 s50.00 p50.00 g50.00 o50.00 new", "m75.00 s75.00 p75.00 g75.00 o75.00 new",
        "m100.00 s100.00 p100.00 g100.00 o0.00 copy", "m125.00 s112.50 p112.50 g112.50 o25.00 new", "|"},
       " skip freeze frame insert output unit: media exceed 150.000000 > 150.000000 frameIndex_ 2 totalFrame_ 4"},
      {"repeat 3 copies the frame",
       {{0, 0, -1, 3}, {90, 90}},
       {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "m30.00 s0.00 p30.00 g30.00 o30.00 copy",
        "m60.00 s0.00 p60.00 g60.00 o60.00 copy", "|"},
       " first input freeze, sec non-freeze but less repeatIntervalMediaMs_ -1.000000"},
      {"both counts: freeze count, repeated",
       {{0, 0, 2, 3}, {40, 40}},
       {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "m20.00 s0.00 p20.00 g20.00 o20.00 copy", "|"}},
      {"count 1 is the unit alone", {{0, 0, 1}, {40, 40}}, {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "|"}},
      {"a single marked unit",
       {{0, 0, 3}},
       {"|", "m0.00 s0.00 p0.00 g0.00 o-1.00 copy"},
       "GetRepeatLastFrame first and sec input empty frameIndex_ 0 totalFrame_ 0"},
      {"media interval 0 falls back to 99.99",
       {{0, 0, -1, 3}, {30, 0, -1, 3}},
       {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "m33.33 s0.00 p10.00 g10.00 o33.33 copy",
        "m66.66 s0.00 p20.00 g20.00 o66.66 copy", "|", "m0.00 s30.00 p30.00 g30.00 o0.00 copy",
        "m33.33 s30.00 p40.00 g30.00 o10.00 copy", "m66.66 s30.00 p50.00 g30.00 o20.00 copy"},
       " workaround to 99.990000"},
  };
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<InputUnit>> units;
    for (size_t i = 0; i < c.units.size(); ++i) {
      auto unit = std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{SampleOf(c.units[i], i)},
                                              nullptr);
      unit->insertInfo_ = Info(c.units[i]);
      units.push_back(unit);
    }
    // A new inserter for each case, since it carries intervals and inputs from one call to the
    // next.
    FrameInsert insert(false, false);
    insert.SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420));
    LogCapture log;
    const auto got = Feed<InputUnit>(insert, units, [](const InputUnit& u) { return u.samples_.front(); });
    const std::string text = log.Stop();
    EXPECT_EQ(got, c.expected) << c.name;
    if (c.logged) EXPECT_NE(text.find(c.logged), std::string::npos) << c.name;
  }
}

TEST(FrameInsert, OutputVariant) {
  // In the first case the successor's count of 2 replaces 5, so 80 ms is split into steps of 40
  // and not 16. In the last case 50 / 2 = 25 also spaces the repeats at the clip end: 50, then 75.
  const Case cases[] = {
      {"the successor's insert count wins",
       {{0, 0, -1, -1, 5}, {80, 80, -1, -1, -1, 2}},
       {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "m40.00 s40.00 p40.00 g40.00 o40.00 new", "|"}},
      {"a single marked unit",
       {{0, 0, -1, -1, 3}},
       {"|", "m0.00 s0.00 p0.00 g0.00 o-1.00 copy"},
       " only one first output unit error -1.000000"},
      {"the last marked unit repeats by its own count",
       {{0, 0, -1, -1, 2}, {50, 50, -1, -1, 2}},
       {"m0.00 s0.00 p0.00 g0.00 o0.00 copy", "m25.00 s25.00 p25.00 g25.00 o25.00 new", "|",
        "m50.00 s50.00 p50.00 g50.00 o0.00 copy", "m75.00 s50.00 p75.00 g50.00 o25.00 copy"},
       "error too less media interval 50.000000 totalFrame_ 2"},
  };
  for (const auto& c : cases) {
    std::vector<std::shared_ptr<OutputUnit>> units;
    for (size_t i = 0; i < c.units.size(); ++i) {
      auto unit = std::make_shared<OutputUnit>(SampleOf(c.units[i], i), false);
      unit->insertInfo_ = Info(c.units[i]);
      // Set even when insertInfo_ is null, as for the second unit of the first case.
      unit->frameInsertCnt_ = c.units[i].insertCnt;
      units.push_back(unit);
    }
    FrameInsert insert(false, false);
    insert.SetFrameMapper(test::Mapper(EX_MAT_COLOR_RGBA));
    LogCapture log;
    const auto got = Feed<OutputUnit>(insert, units, [](const OutputUnit& u) { return u.sample_; });
    const std::string text = log.Stop();
    EXPECT_EQ(got, c.expected) << c.name;
    if (c.logged) EXPECT_NE(text.find(c.logged), std::string::npos) << c.name;
  }
}

// Both frames must have the same size. The result runs from 0 for equal luma to 255.
double MeanAbsLuma(const AVFrame& a, const AVFrame& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      sum += std::abs(int(a.data[0][y * a.linesize[0] + x]) - int(b.data[0][y * b.linesize[0] + x]));
  return sum / (a.width * a.height);
}

// Frozen frames of real pictures move from the first picture towards the second.
TEST(FrameInsert, FreezeFramesLieBetweenTheirNeighbours) {
  auto a = std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{SampleOf({0, 0}, 0)}, nullptr);
  // Frame 9 is far enough from frame 0 for the pictures to differ; equal pictures would make the
  // strict comparisons below fail.
  auto b = std::make_shared<InputUnit>(std::vector<std::shared_ptr<zor::MediaSample>>{SampleOf({100, 100}, 9)},
                                       nullptr);
  a->insertInfo_ = Info({0, 0, 3});
  FrameInsert insert(false, false);
  insert.SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420));
  insert.SetInput(a);
  insert.SetInput(b);
  std::vector<std::shared_ptr<InputUnit>> out;
  for (;;) {
    std::shared_ptr<InputUnit> u;
    insert.GetFrame(u);
    if (!u) break;
    out.push_back(u);
  }
  // The first unit itself and two new frames, at 100 / 3 and 200 / 3 ms.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[1]->samples_[0]->meta->mediaTimeMs, 33.333333, 1e-5);
  EXPECT_NEAR(out[2]->samples_[0]->meta->mediaTimeMs, 66.666667, 1e-5);
  const AVFrame& fa = *a->samples_[0]->frame;
  const AVFrame& fb = *b->samples_[0]->frame;
  const AVFrame& f1 = *out[1]->samples_[0]->frame;
  const AVFrame& f2 = *out[2]->samples_[0]->frame;
  // Only the order of the distances is checked, not pixel values, so the interpolation may change
  // in detail. The first new frame has to be nearer to a, the second nearer to b, and both nearer
  // than the two inputs are to each other.
  EXPECT_LT(MeanAbsLuma(f1, fa), MeanAbsLuma(f2, fa));
  EXPECT_LT(MeanAbsLuma(f2, fb), MeanAbsLuma(f1, fb));
  EXPECT_LT(MeanAbsLuma(f1, fa), MeanAbsLuma(fb, fa));
  EXPECT_LT(MeanAbsLuma(f2, fb), MeanAbsLuma(fa, fb));
}

TEST(FrameInsert, PanoramaInterpolatesAllFramesAtOnce) {
  auto a = std::make_shared<OutputUnit>(SampleOf({0, 0}, 0), false);
  auto b = std::make_shared<OutputUnit>(SampleOf({400, 400}, 9), false);
  a->insertInfo_ = Info({0, 0, -1, -1, 10});
  FrameInsert insert(true, false);
  insert.SetFrameMapper(test::Mapper(EX_MAT_COLOR_I420));
  insert.SetInput(a);
  // The capture starts before the second input, because only then is there a pair to interpolate.
  LogCapture log;
  insert.SetInput(b);
  int count = 0;
  // Starts below 0 so that the first frame, at media time 0, passes the strict comparison.
  double last = -1;
  for (;;) {
    std::shared_ptr<OutputUnit> u;
    insert.GetFrame(u);
    if (!u) break;
    EXPECT_GT(u->sample_->meta->mediaTimeMs, last);
    last = u->sample_->meta->mediaTimeMs;
    ++count;
  }
  const std::string text = log.Stop();
  EXPECT_EQ(count, 10);
  const auto first = text.find(" pano image interp too large 10");
  EXPECT_NE(first, std::string::npos);
  // The message may appear once for the ten frames; a second one would mean that the interpolation
  // ran again for the same pair.
  EXPECT_EQ(text.find(" pano image interp too large", first + 1), std::string::npos);
}

TEST(FrameInsert, MetaToString) {
  // The segment clip source of -1 and the rotation of 0 in the expected text come from fields left
  // at their defaults.
  auto meta = std::make_shared<zor::MediaSampleMeta>();
  meta->cutsceneClipIndex = 2;
  meta->srcTimeMs = 1000;
  meta->srcProgressTimeMs = 1000;
  meta->mediaTimeMs = 500;
  meta->srcIdxTimed = zor::IdxTimed(0, 1000);
  EXPECT_EQ(MetaToString(meta),
            " meta time clip 2 meta src 1000.000000 src progress 1000.000000 media 500.000000 segment "
            "(0,1000.000000) seg clip src -1.000000 rotate 0.000000");
}

}  // namespace
}  // namespace wrex
