// The frame offscreen renderer on an engine environment of its own: a frame
// decoded from a file made by Debian's ffmpeg is uploaded, drawn flat through
// the plane model and read back, against the source frame.
#include "foffscreen_render.h"

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "plane_test_util.h"
#include "render_model_test_util.h"

namespace wrex {
namespace frender {
namespace {

using kovrender::test::AllocFrame;
using test::PlaneDiff;
using test::PlaneModel;
using test::SourceFrame;

// A destination frame tagged BT.709 limited range, as the source frames are.
std::shared_ptr<zor::MediaSample> Destination(int w, int h) {
  auto frame = AllocFrame(w, h, AV_PIX_FMT_YUV420P);
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_range = AVCOL_RANGE_MPEG;
  return std::make_shared<zor::MediaSample>(frame);
}

TEST(FOffscreenRender, OwnEnvironmentDrawsTheFrameAndAdoptsTheDestinationSize) {
  auto frame = SourceFrame();
  ASSERT_NE(frame, nullptr);
  FOffscreenRender r(320, 180, false);
  r.SetRootRenderModel(PlaneModel());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);  // Init after Deinit builds a new environment and everything again
    r.Init(nullptr, nullptr);
    ASSERT_NE(r.AppContext(), nullptr);
    if (round == 1) r.SetRootRenderModel(PlaneModel());
    ASSERT_EQ(r.Update(std::make_shared<zor::MediaSample>(frame)), 0);
    auto dst = Destination(320, 180);
    ASSERT_TRUE(r.RenderToSample(dst));
    auto [worst, above] = PlaneDiff(dst->GetFrame().get(), frame.get(), 2);
    EXPECT_LE(worst, 3);
    EXPECT_LE(above, 320 * 180 / 1000);
    // A destination of another size: the renderer takes its size and draws the whole frame into it.
    auto half = Destination(160, 90);
    ASSERT_TRUE(r.RenderToSample(half));
    EXPECT_EQ(r.Width(), 160);
    EXPECT_EQ(r.Height(), 90);
    auto small = test::SwsScale(frame.get(), 160, 90);
    EXPECT_LE(PlaneDiff(half->GetFrame().get(), small.get(), 8).second, 160 * 90 / 100);
    r.Deinit();
    r.Deinit();  // the second does nothing
    EXPECT_FALSE(r.IsInited());
    EXPECT_EQ(r.AppContext(), nullptr);
  }
}

TEST(FOffscreenRender, UploadFailureKeepsThePreviousTexturesAndSkipModeTouchesNothing) {
  auto frame = SourceFrame();
  ASSERT_NE(frame, nullptr);
  FOffscreenRender r(320, 180, false);
  r.SetRootRenderModel(PlaneModel());
  r.Init(nullptr, nullptr);
  ASSERT_EQ(r.Update(std::make_shared<zor::MediaSample>(frame)), 0);
  // No texture loader takes 16-bit grey: the source drops the group.
  auto grey = AllocFrame(320, 180, AV_PIX_FMT_GRAY16LE);
  EXPECT_NE(r.Update(std::make_shared<zor::MediaSample>(grey)), 0);
  auto dst = Destination(320, 180);
  ASSERT_TRUE(r.RenderToSample(dst));
  EXPECT_LE(PlaneDiff(dst->GetFrame().get(), frame.get(), 2).first, 3);
  r.Deinit();

  FOffscreenRender skip(64, 64, true);
  skip.SetRootRenderModel(PlaneModel());
  skip.Init(nullptr, nullptr);
  ASSERT_EQ(skip.Update(std::make_shared<zor::MediaSample>(frame)), 0);
  auto untouched = AllocFrame(64, 64, AV_PIX_FMT_RGBA);
  memset(untouched->data[0], 7, untouched->linesize[0] * 64);
  EXPECT_TRUE(skip.RenderToSample(std::make_shared<zor::MediaSample>(untouched)));
  EXPECT_EQ(untouched->data[0][0], 7);
  EXPECT_EQ(untouched->data[0][untouched->linesize[0] * 63 + 255], 7);
  skip.Deinit();
}

TEST(FOffscreenRenderDeathTest, GpuCallsOffTheInitThreadEndTheProcess) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        FOffscreenRender r(64, 64, false);
        r.SetRootRenderModel(PlaneModel());
        r.Init(nullptr, nullptr);
        std::thread([&] { r.RenderToSample(std::make_shared<zor::MediaSample>(AllocFrame(64, 64, AV_PIX_FMT_RGBA))); })
            .join();
      },
      "RenderToSample not in render thread");
}

}  // namespace
}  // namespace frender
}  // namespace wrex
