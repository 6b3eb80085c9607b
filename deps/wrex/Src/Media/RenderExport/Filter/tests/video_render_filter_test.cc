// The video render filter on the real export renderer (a plane model per clip,
// its GL thread the filter's render queue): order, metadata, repeat heads,
// bounded frames in flight, the error roads and the transition road, with
// decoded frames of a recording made by Debian's ffmpeg.
#include "video_render_filter.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "chain_test_support.h"
#include "counting_composite.h"
#include "render_road_support.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace wrex {
namespace {

using namespace std::chrono_literals;
using test::RecordingFilter;

// A renderer, the filter on top of it and a gated successor, wired together. The callbacks capture
// this, so the object has to stay in place while the filter lives. Counters are atomic and the
// lists have a mutex because callbacks can arrive on a thread other than the test's.
struct Render {
  explicit Render(AVPixelFormat cutsceneFormat = AV_PIX_FMT_YUV420P) {
    // Replaces the factory's callback to count the requests; the tests expect one model per clip.
    notifier->onGetRenderModel = [this](int, std::shared_ptr<kovrender::RenderModel>& model) {
      ++models;
      model = test::PlaneModel();
    };
    notifier->onUpdateRenderFrame = [this](int, double, double, double, double, int, bool) { ++renders; };
    notifier->onGetCutsceneRenderModel = [this](int, int, std::shared_ptr<kovrender::RenderModel>& model) {
      // The composite writes the number of pictures of each transition render into cutPictures,
      // which it shares with this object so that the test can read it later.
      auto composite = std::make_shared<frender::test::CountingComposite>(
          cutPictures, frender::DUNACompositeRenderModel::STRATEGY_5);
      // The two plane models stand side by side, each taking half of the width.
      composite->GetSetup().subModels = {{test::PlaneModel(), kovrender::ModelLayout(0, 0, 0.5f, 1), "next", {{0}}, {}},
                                         {test::PlaneModel(), kovrender::ModelLayout(0.5f, 0, 0.5f, 1), "prev", {{1}}, {}}};
      model = composite;
    };
    notifier->onUpdateCutsceneFrame = [this](int prev, double, double, double, double media, int next, double,
                                             double, double, double) {
      // Each row holds the previous clip, the next clip and the media time, such as 0, 1, 540 for
      // the second transition unit.
      std::lock_guard<std::mutex> lock(mutex);
      cutFrames.push_back({double(prev), double(next), media});
    };
    render = std::make_shared<frender::RenderExporter2Render>(160, 96, 160, 96, AV_PIX_FMT_YUV420P, cutsceneFormat, 1, 1);
    render->SetRenderNotifier(notifier);
    filter = std::make_shared<VideoRenderFilter>(render, 1);
    filter->SetNextFiler(next);
    // Plays the part of the application for repeated heads: a rebuilt time of zero or more becomes
    // the unit's media time, and a negative one leaves the media time alone.
    filter->onUpdateInputUnit_ = [](const std::shared_ptr<InputUnit>& unit) {
      if (unit->rebuildMediaTimeMs_ >= 0) unit->UpdateMediaTimeMs(unit->rebuildMediaTimeMs_);
    };
    // Finished transition frames come back through this callback and not through the successor, so
    // the tests count the two separately.
    filter->onFilterCutsceneOutputUnit_ = [this](const std::shared_ptr<OutputUnit>& unit) {
      std::lock_guard<std::mutex> lock(mutex);
      cutOutputs.push_back(unit);
      return kWrexNoError;
    };
  }
  std::shared_ptr<RenderNotifier> notifier = test::MakeRenderNotifier(test::PlaneModel);
  std::shared_ptr<frender::RenderExporter2Render> render;
  std::shared_ptr<test::GatedFilter> next = std::make_shared<test::GatedFilter>();
  std::shared_ptr<VideoRenderFilter> filter;
  std::atomic<int> models{0}, renders{0};
  std::mutex mutex;
  std::vector<std::vector<double>> cutFrames;
  std::vector<std::shared_ptr<OutputUnit>> cutOutputs;
  std::shared_ptr<std::vector<size_t>> cutPictures = std::make_shared<std::vector<size_t>>();
};

// Frame i of the recording with metadata of its own and the flag the filter
// resets; units of clip 0 also carry a rotation, which the plane model turns the
// picture by and the filter resets in the output metadata.
std::shared_ptr<InputUnit> InputUnitOfFrame(size_t i, int clip = 0) {
  const auto& frames = test::AvFrames();
  auto unit = test::MakeInputUnit(test::Reshare(frames[i % frames.size()]));
  auto& meta = *unit->samples_.front()->meta;
  meta.cutsceneClipIndex = clip;
  // Frame 12 in clip 1 gets 1000 + 480 = 1480 ms, so the time shows both the clip and the index.
  meta.mediaTimeMs = 1000.0 * clip + 40.0 * i;
  meta.tag = "unit " + std::to_string(i);
  meta.SetExtra("index", int(i));
  meta.rotation = clip == 0 ? 90 : 0;
  meta.auxFlag = true;
  return unit;
}

// Suited only to units without rotation, since a turned picture would not match its source. The
// comparison allows some loss because rendering and colour conversion are not exact to the bit.
// The index wraps at 12, so unit 14 is compared with frame 2.
void ExpectFrameOf(const OutputUnit& unit, size_t source) {
  const AVFrame* frame = unit.sample_->GetFrame().get();
  EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(frame->width, 160);
  EXPECT_EQ(frame->height, 96);
  EXPECT_GE(test::LumaPsnr(*frame, *test::AvFrames()[source % 12]->GetFrame()), 35.0);
}

TEST(VideoRenderFilter, FramesReachTheSuccessorInOrderWithTheirOwnMetadata) {
  Render r;
  auto& f = *r.filter;
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  for (size_t i = 0; i < 12; ++i) {
    ASSERT_EQ(f.Filter(InputUnitOfFrame(i)), kWrexNoError);
    if (i == 5) {  // a discarded unit is accepted and ignored
      // Its index 99 would show up as a foreign tag if it got through, and the render count of 16
      // (12 + 4) shows that it was not even drawn.
      auto dropped = InputUnitOfFrame(99);
      dropped->discard_ = true;
      ASSERT_EQ(f.Filter(dropped), kWrexNoError);
    }
  }
  ASSERT_EQ(f.FilterClipEnd(0), kWrexNoError);
  {
    std::lock_guard<std::mutex> lock(r.next->mutex);
    ASSERT_EQ(r.next->units.size(), 12u);  // the clip end waited for every frame
    EXPECT_EQ(r.next->calls.back(), "clip end 0");
  }
  // A second clip ended by End alone: its frames still reach the successor before its End.
  ASSERT_EQ(f.FilterClipStart(1), kWrexNoError);
  for (size_t i = 12; i < 16; ++i) ASSERT_EQ(f.Filter(InputUnitOfFrame(i, 1)), kWrexNoError);
  ASSERT_EQ(f.End(), kWrexNoError);
  EXPECT_EQ(r.next->ends, 1);
  EXPECT_EQ(r.models, 2);
  EXPECT_EQ(r.renders, 16);
  ASSERT_EQ(r.next->units.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const auto& unit = *r.next->units[i];
    const auto& meta = *unit.sample_->meta;
    EXPECT_EQ(meta.tag, "unit " + std::to_string(i));
    EXPECT_EQ(meta.cutsceneClipIndex, i < 12 ? 0 : 1);
    EXPECT_EQ(meta.mediaTimeMs, 1000.0 * (i < 12 ? 0 : 1) + 40.0 * i);
    EXPECT_EQ(zor::any_cast<int>(meta.extras.at("index")), int(i));
    EXPECT_EQ(meta.rotation, 0.0);
    EXPECT_FALSE(meta.auxFlag);
    EXPECT_FALSE(unit.isCutscene_);
    // Only the units of clip 1 are compared with their source, as those of clip 0 were turned by
    // 90 degrees.
    if (i >= 12) ExpectFrameOf(unit, i);
  }
}

// One unit with three repeat entries must give three frames, and the normal unit after it a
// fourth. In the first case each entry brings its own media time. In the second the media list is
// empty, so all three keep the unit's 1000 + 40 * 3 = 1120 ms.
TEST(VideoRenderFilter, RepeatHeadEntriesGiveOneFrameEachWithTheirTimes) {
  struct Case {
    std::list<double> progress, media;
  };
  const Case cases[] = {{{100, 200, 300}, {10, 20, 30}}, {{100, 200, 300}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media.size());
    Render r;
    auto& f = *r.filter;
    ASSERT_EQ(f.Start(), kWrexNoError);
    ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
    auto unit = InputUnitOfFrame(3, 1);
    // Starts with no rebuilt time, so that any later value comes from the media list.
    unit->rebuildMediaTimeMs_ = -1;
    unit->repeatHeadSrcProgressMsList = c.progress;
    unit->repeatHeadMediaMsList = c.media;
    ASSERT_EQ(f.Filter(unit), kWrexNoError);
    // Filter empties the lists of the caller's own unit before it returns.
    EXPECT_TRUE(unit->repeatHeadSrcProgressMsList.empty());
    EXPECT_TRUE(unit->repeatHeadMediaMsList.empty());
    ASSERT_EQ(f.Filter(InputUnitOfFrame(4, 1)), kWrexNoError);
    ASSERT_EQ(f.FilterClipEnd(0), kWrexNoError);
    ASSERT_EQ(f.End(), kWrexNoError);
    ASSERT_EQ(r.next->units.size(), 4u);
    const double media[] = {10, 20, 30};
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const auto& meta = *r.next->units[k]->sample_->meta;
      EXPECT_EQ(meta.srcProgressTimeMs, 100.0 * (k + 1));
      EXPECT_EQ(meta.mediaTimeMs, c.media.empty() ? 1000.0 + 40.0 * 3 : media[k]);
      EXPECT_EQ(meta.tag, "unit 3");
      ExpectFrameOf(*r.next->units[k], 3);  // the later ones render the uploaded frame again
    }
    // The unit keeps the last entry it was given, 30, or the -1 from the start if there were no
    // media times.
    EXPECT_EQ(unit->rebuildMediaTimeMs_, c.media.empty() ? -1.0 : 30.0);
    EXPECT_EQ(r.next->units[3]->sample_->meta->tag, "unit 4");
    ExpectFrameOf(*r.next->units[3], 4);
  }
}

// The successor records two units and refuses the third with code -77. That happens apart from the
// calling thread, so the error may surface in any later Filter call or only at the clip end. The
// loop limit keeps the test finite.
TEST(VideoRenderFilter, FailingSuccessorComesBackFromTheNextFilterWithoutHanging) {
  Render r;
  r.next->failAt = 2;
  auto& f = *r.filter;
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  FErrorPtr error;
  for (size_t i = 0; i < 40 && !error; ++i) error = f.Filter(InputUnitOfFrame(i));
  if (!error) error = f.FilterClipEnd(0);
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -77);
  // Comparing the pointers shows that later calls return the stored error itself and not a new
  // one.
  EXPECT_EQ(f.Filter(InputUnitOfFrame(50)), error);
  EXPECT_EQ(f.FilterClipEnd(0), error);
  // End succeeds even after an error and is still passed on to the successor, once.
  EXPECT_EQ(f.End(), kWrexNoError);
  EXPECT_EQ(r.next->units.size(), 2u);
  EXPECT_EQ(r.next->ends, 1);
}

TEST(VideoRenderFilter, FramesInFlightStayBoundedWhileTheSuccessorStalls) {
  Render r;
  // The gate is shut before Start, so not even the first frame can slip through.
  r.next->open = false;
  auto& f = *r.filter;
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  std::atomic<int> accepted{0};
  // Feeds from a thread of its own because Filter blocks once the pipeline is full; on the test's
  // thread nobody would be left to open the gate.
  std::thread feeder([&] {
    for (size_t i = 0; i < 24; ++i) {
      if (f.Filter(InputUnitOfFrame(i)) != kWrexNoError) return;
      ++accepted;
    }
  });
  int last = -1;
  // Stops when the render count is above zero and has not changed for 100 ms. The limit is 100
  // rounds, about 10 s, which is below the 20 s after which the gate lets a unit through by
  // itself.
  for (int tries = 0; tries < 100 && (r.renders != last || r.renders == 0); ++tries) {
    last = r.renders;
    std::this_thread::sleep_for(100ms);
  }
  // One frame in the successor and at most four recorded infos behind it; the
  // dispatcher is held back.
  EXPECT_LE(r.renders, 5);
  // The feeder must still be stuck in Filter here; without back pressure it would have got rid of
  // all 24 units.
  EXPECT_LT(accepted, 24);
  r.next->Open();
  feeder.join();
  EXPECT_EQ(accepted, 24);
  ASSERT_EQ(f.FilterClipEnd(0), kWrexNoError);
  ASSERT_EQ(f.End(), kWrexNoError);
  ASSERT_EQ(r.next->units.size(), 24u);
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(r.next->units[i]->sample_->meta->tag, "unit " + std::to_string(i));
}

// Clip 0 renders (the renderer's engine comes with its first clip), then clip 1 starts.
void StartSecondClip(VideoRenderFilter& f) {
  // The successor holds one unit after this, the frame of clip 0, which the transition tests have
  // to allow for.
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  ASSERT_EQ(f.Filter(InputUnitOfFrame(0)), kWrexNoError);
  ASSERT_EQ(f.FilterClipEnd(0), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(1), kWrexNoError);
}

// A transition unit of clip 1's frame i over the cached frame of clip 0.
std::shared_ptr<InputUnit> CutUnit(size_t i) {
  auto unit = InputUnitOfFrame(i, 1);
  // The cached picture lies six frames away from the unit's own, so the two sides differ: unit 8
  // has frame 8 and cached frame 2.
  auto cached = test::Reshare(test::AvFrames()[(i + 6) % 12]);
  cached->meta->cutsceneClipIndex = 0;
  // Clip 0 times start at 500 while the unit's own start at 1000, so the output time tells which
  // of the two samples it was taken from.
  cached->meta->mediaTimeMs = 500.0 + 40.0 * i;
  unit->cutscenesSamples_ = cached;
  return unit;
}

TEST(VideoRenderFilter, TenTransitionUnitsGiveTenFramesInOrderBackToTheEngine) {
  Render r;
  auto& f = *r.filter;
  StartSecondClip(f);
  // Ten units 40 ms apart run from 500 to 860 ms and so fill the span up to 900.
  ASSERT_EQ(f.CutsceneStart(0, 1, 500, 900), kWrexNoError);
  for (size_t i = 0; i < 10; ++i) ASSERT_EQ(f.Filter(CutUnit(i)), kWrexNoError);
  ASSERT_EQ(f.CutsceneEnd(0, 1), kWrexNoError);
  {
    // The transition end returned after every transition frame was rendered.
    std::lock_guard<std::mutex> lock(r.mutex);
    EXPECT_EQ(r.cutFrames.size(), 10u);
  }
  ASSERT_EQ(f.FilterClipEnd(1), kWrexNoError);
  ASSERT_EQ(f.End(), kWrexNoError);
  // The single unit is the one from clip 0; no transition frame went to the successor.
  EXPECT_EQ(r.next->units.size(), 1u);
  ASSERT_EQ(r.cutOutputs.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const auto& unit = *r.cutOutputs[i];
    EXPECT_TRUE(unit.isCutscene_);
    const auto& meta = *unit.sample_->meta;
    // The output mixes its two sources: the tag comes from the unit's own sample and the time from
    // the cached one. Unit 3 gives "unit 3" at 620 ms, not at 1120.
    EXPECT_EQ(meta.tag, "unit " + std::to_string(i));
    EXPECT_EQ(meta.mediaTimeMs, 500.0 + 40.0 * i);  // the transition sample's media time
    EXPECT_EQ(meta.rotation, 0.0);
    EXPECT_FALSE(meta.auxFlag);
    const AVFrame* frame = unit.sample_->GetFrame().get();
    EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(frame->width, 160);
    EXPECT_EQ(frame->height, 96);
    EXPECT_EQ(r.cutFrames[i], (std::vector<double>{0, 1, 500.0 + 40.0 * i}));
  }
  // Both pictures of every unit reached the transition model.
  EXPECT_EQ(*r.cutPictures, std::vector<size_t>(10, 2));
}

// Grey is set for the transition output alone, so clip 0 still renders normally and the failure
// can only come from the transition. The error may appear in Filter, at the transition end or at
// the clip end, whichever call comes first after the failed read-back.
TEST(VideoRenderFilter, FailedTransitionRenderIsStickyAndEndsTheTransition) {
  Render r(AV_PIX_FMT_GRAY8);  // no reader writes grey: the transition read-back fails
  auto& f = *r.filter;
  StartSecondClip(f);
  ASSERT_EQ(f.CutsceneStart(0, 1, 500, 900), kWrexNoError);
  FErrorPtr error;
  for (size_t i = 0; i < 10 && !error; ++i) error = f.Filter(CutUnit(i));
  if (!error) error = f.CutsceneEnd(0, 1);
  if (!error) error = f.FilterClipEnd(1);
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -1);
  EXPECT_EQ(error->domain, frender::RenderExporter2Render::kDomain);
  EXPECT_EQ(f.CutsceneEnd(0, 1), error);
  EXPECT_EQ(f.End(), kWrexNoError);
  EXPECT_TRUE(r.cutOutputs.empty());
  std::lock_guard<std::mutex> lock(r.mutex);
  EXPECT_EQ(r.cutFrames.size(), 1u);  // no notifier call after the failure
}

// Drops the filter in the middle of a clip with units possibly still on their way. How many of the
// six got through depends on timing, so only the upper limit is checked. The recorder is read
// without a lock because no filter thread is left, and the successor must not have seen an End.
TEST(VideoRenderFilter, DestroyedBeforeEndJoinsItsThreads) {
  Render r;
  ASSERT_EQ(r.filter->Start(), kWrexNoError);
  ASSERT_EQ(r.filter->FilterClipStart(0), kWrexNoError);
  for (size_t i = 0; i < 6; ++i) ASSERT_EQ(r.filter->Filter(InputUnitOfFrame(i)), kWrexNoError);
  r.filter.reset();
  EXPECT_LE(r.next->units.size(), 6u);
  EXPECT_EQ(r.next->ends, 0);
}

}  // namespace
}  // namespace wrex
