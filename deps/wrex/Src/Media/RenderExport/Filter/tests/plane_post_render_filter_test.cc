// The plane post render filter on the real plane post render (its own engine
// on the filter's render queue): order, metadata, bounded frames in flight and
// the error roads, with decoded frames of a recording made by Debian's ffmpeg.
#include "plane_post_render_filter.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "chain_test_support.h"
#include "render_road_support.h"

namespace wrex {
namespace {

using namespace std::chrono_literals;
using test::RecordingFilter;

struct Post {
  explicit Post(AVPixelFormat format = AV_PIX_FMT_NV12) {
    notifier->onGetPlaneRenderModel = [this](int, std::shared_ptr<kovrender::RenderModel>& model) {
      ++models;
      model = test::PlaneModel();
    };
    notifier->onUpdatePlaneFrame = [this](int, double, double, double, double) { ++renders; };
    render = std::make_shared<frender::PlanePostRender>(160, 96, 160, 96, format, 1);
    render->SetPlaneRenderNotifier(notifier);
    filter = std::make_shared<PlanePostRenderFilter>(render, 1);
    filter->SetNextFiler(next);
  }
  std::shared_ptr<PlaneRenderNotifier> notifier = test::MakePlaneNotifier();
  std::shared_ptr<frender::PlanePostRender> render;
  std::shared_ptr<RecordingFilter<OutputUnit>> next = std::make_shared<RecordingFilter<OutputUnit>>();
  std::shared_ptr<PlanePostRenderFilter> filter;
  std::atomic<int> models{0}, renders{0};
};

// Frame i of the recording with metadata of its own: times, text, a map entry,
// and the flag the filter resets; units of clip 0 also carry a rotation, which
// the plane model turns the picture by and the filter resets in the metadata.
std::shared_ptr<OutputUnit> OutputUnitOfFrame(size_t i, int clip = 0) {
  const auto& frames = test::AvFrames();
  auto sample = test::Reshare(frames[i % frames.size()]);
  auto& meta = *sample->meta;
  meta.cutsceneClipIndex = clip;
  meta.mediaTimeMs = 1000.0 * clip + 40.0 * i;
  meta.srcTimeMs = 7.0 * i;
  meta.tag = "unit " + std::to_string(i);
  meta.SetExtra("index", int(i));
  meta.rotation = clip == 0 ? 90 : 0;
  meta.auxFlag = true;
  return test::MakeOutputUnit(sample);
}

TEST(PlanePostRenderFilter, UnitsReachTheNextFilterInOrderWithTheirOwnMetadata) {
  Post post;
  auto& f = *post.filter;
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  for (size_t i = 0; i < 12; ++i) ASSERT_EQ(f.Filter(OutputUnitOfFrame(i)), kWrexNoError);
  ASSERT_EQ(f.FilterClipEnd(0), kWrexNoError);
  // The clip end came back only after every unit of the clip was passed on.
  {
    std::lock_guard<std::mutex> lock(post.next->mutex);
    ASSERT_EQ(post.next->units.size(), 12u);
    EXPECT_EQ(post.next->calls.front(), "clip start 0");
    EXPECT_EQ(post.next->calls.back(), "clip end 0");
  }
  // A second clip without a clip end: End still passes every unit on first.
  ASSERT_EQ(f.FilterClipStart(1), kWrexNoError);
  for (size_t i = 12; i < 16; ++i) ASSERT_EQ(f.Filter(OutputUnitOfFrame(i, 1)), kWrexNoError);
  ASSERT_EQ(f.End(), kWrexNoError);
  EXPECT_EQ(post.next->starts, 1);
  EXPECT_EQ(post.next->ends, 1);
  EXPECT_EQ(post.models, 2);
  EXPECT_EQ(post.render->GetOffscreenRender(), nullptr);
  ASSERT_EQ(post.next->units.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const auto& unit = post.next->units[i];
    const auto& meta = *unit->sample_->meta;
    EXPECT_EQ(meta.tag, "unit " + std::to_string(i));
    EXPECT_EQ(meta.cutsceneClipIndex, i < 12 ? 0 : 1);
    EXPECT_EQ(meta.mediaTimeMs, 1000.0 * (i < 12 ? 0 : 1) + 40.0 * i);
    EXPECT_EQ(meta.srcTimeMs, 7.0 * i);
    EXPECT_EQ(zor::any_cast<int>(meta.extras.at("index")), int(i));
    EXPECT_EQ(meta.rotation, 0.0);
    EXPECT_FALSE(meta.auxFlag);
    EXPECT_FALSE(unit->isCutscene_);
    const AVFrame* frame = unit->sample_->GetFrame().get();
    EXPECT_EQ(frame->format, AV_PIX_FMT_NV12);
    EXPECT_EQ(frame->width, 160);
    EXPECT_EQ(frame->height, 96);
    if (i >= 12) EXPECT_GE(test::LumaPsnr(*frame, *test::AvFrames()[i % 12]->GetFrame()), 35.0);
  }
}

TEST(PlanePostRenderFilter, RenderErrorComesBackFromTheNextCallAndNothingHangs) {
  Post post(AV_PIX_FMT_GRAY8);  // no reader writes grey: every read-back fails
  auto& f = *post.filter;
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  FErrorPtr error;
  for (size_t i = 0; i < 100 && !error; ++i) error = f.Filter(OutputUnitOfFrame(i));
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -1);
  EXPECT_EQ(error->domain, frender::PlanePostRender::kDomain);
  EXPECT_EQ(f.FilterClipEnd(0), error);
  EXPECT_EQ(f.FilterClipStart(1), error);
  EXPECT_EQ(f.End(), kWrexNoError);
  EXPECT_TRUE(post.next->units.empty());
  EXPECT_EQ(post.next->ends, 1);
  EXPECT_EQ(post.renders, 1);  // the error is sticky: nothing more was drawn
}

TEST(PlanePostRenderFilter, NextFilterErrorEndsTheOutputThreadAndReachesTheClipEnd) {
  Post post;
  post.next->failAt = 2;
  auto& f = *post.filter;
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  FErrorPtr error;
  for (size_t i = 0; i < 12 && !error; ++i) error = f.Filter(OutputUnitOfFrame(i));
  if (!error) error = f.FilterClipEnd(0);
  ASSERT_NE(error, kWrexNoError);
  EXPECT_EQ(error->code, -77);
  EXPECT_EQ(f.FilterClipEnd(0), error);
  EXPECT_EQ(f.End(), kWrexNoError);
  EXPECT_EQ(post.next->units.size(), 2u);
  EXPECT_EQ(post.next->ends, 1);
}

TEST(PlanePostRenderFilter, FramesInFlightStayBoundedWhileTheNextFilterStalls) {
  Post post;
  auto gated = std::make_shared<test::GatedFilter>();
  gated->open = false;
  post.filter->SetNextFiler(gated);
  auto& f = *post.filter;
  ASSERT_EQ(f.Start(), kWrexNoError);
  ASSERT_EQ(f.FilterClipStart(0), kWrexNoError);
  std::atomic<int> accepted{0};
  std::thread feeder([&] {
    for (size_t i = 0; i < 20; ++i) {
      if (f.Filter(OutputUnitOfFrame(i)) != kWrexNoError) return;
      ++accepted;
    }
  });
  // Wait until the pipeline stops moving (bounded), then count.
  int last = -1;
  for (int tries = 0; tries < 100 && (post.renders != last || post.renders == 0); ++tries) {
    last = post.renders;
    std::this_thread::sleep_for(100ms);
  }
  // One unit in the next filter and at most four render infos behind it.
  EXPECT_LE(post.renders, 5);
  EXPECT_LT(accepted, 20);
  gated->Open();
  feeder.join();
  EXPECT_EQ(accepted, 20);
  ASSERT_EQ(f.FilterClipEnd(0), kWrexNoError);
  ASSERT_EQ(f.End(), kWrexNoError);
  ASSERT_EQ(gated->units.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(gated->units[i]->sample_->meta->tag, "unit " + std::to_string(i));
}

TEST(PlanePostRenderFilter, DestroyedBeforeEndReleasesTheRendererAndJoinsItsThreads) {
  Post post;
  ASSERT_EQ(post.filter->Start(), kWrexNoError);
  ASSERT_EQ(post.filter->FilterClipStart(0), kWrexNoError);
  for (size_t i = 0; i < 6; ++i) ASSERT_EQ(post.filter->Filter(OutputUnitOfFrame(i)), kWrexNoError);
  post.filter.reset();
  EXPECT_EQ(post.render->GetOffscreenRender(), nullptr);
  EXPECT_LE(post.next->units.size(), 6u);
  EXPECT_EQ(post.next->ends, 0);
}

}  // namespace
}  // namespace wrex
