// The offscreen renderer with the plane and plane stitching models on a real
// engine context: frames decoded from files made by Debian's ffmpeg, drawn
// and read back into RGBA samples, against swscale and the source picture.
#include "offscreen_render.h"

#include <chrono>

#include <gtest/gtest.h>

#include "fps_logger.h"
#include "offscreen_engine.h"
#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "render_model_test_util.h"

namespace kovrender {
namespace {

using test::AllocFrame;

struct Offscreen : testing::Test {
  Torvik::test::OffscreenEngine engine;

  std::shared_ptr<AVFrame> render(const std::shared_ptr<RenderModel>& model, const std::shared_ptr<AVFrame>& frame,
                                  int w, int h, double rotation = 0) {
    OffscreenRender r(w, h, true);
    r.SetRootRenderModel(model);
    r.Init(engine.ctx(), nullptr);
    auto group = test::UploadGroup(engine.ctx(), frame, rotation);
    EXPECT_NE(group, nullptr);
    if (!group) return nullptr;
    r.UpdateFrameGroup(group);
    auto sample = test::RgbaSample(w, h);
    EXPECT_TRUE(r.RenderToSample(sample, nullptr));
    r.Deinit();
    return sample->GetFrame();
  }
};

TEST_F(Offscreen, PlaneModelGivesTheFrameBackAsSwscaleDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"h264_1080.mp4",
       {"-f", "lavfi", "-i", "gradients=size=1920x1080:speed=0.01:seed=7", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt",
        "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}},
      {"photo.jpg", {"-f", "lavfi", "-i", "gradients=size=640x480:speed=0.01:seed=3", "-frames:v", "1", "-q:v", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::MakeMedia(c.name, c.args);
    ASSERT_FALSE(path.empty());
    auto frame = test::DecodeFirstFrame(path);
    ASSERT_NE(frame, nullptr);
    auto model = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
    auto got = render(model, frame, frame->width, frame->height);
    ASSERT_NE(got, nullptr);
    auto want = test::SwsRgba(frame.get(), frame->width, frame->height);
    // Where coded chroma jumps between blocks, swscale's and the GPU's chroma
    // interpolation may part by one more step: a few pixels in a million.
    EXPECT_LE(test::MaxDiff(got.get(), want.get()), 3);
    EXPECT_LE(test::CountAbove(got.get(), want.get(), 2), got->width * got->height / 100000);
  }
}

TEST_F(Offscreen, TextureRotationAndPlaneRotationTurnThePicture) {
  const std::string path = test::MakeMedia(
      "small.mp4", {"-f", "lavfi", "-i", "gradients=size=320x180:speed=0.01:seed=5", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  auto frame = test::DecodeFirstFrame(path);
  ASSERT_NE(frame, nullptr);
  const auto want = test::SwsRgba(frame.get(), 320, 180);
  // got(x, y) against want at (x', y') for a quarter turn either way.
  auto turned = [&](const AVFrame* got, bool clockwise) {
    int worst = 0;
    for (int y = 0; y < got->height; ++y)
      for (int x = 0; x < got->width; ++x) {
        const int sx = clockwise ? y : 319 - y, sy = clockwise ? 179 - x : x;
        for (int ch = 0; ch < 3; ++ch)
          worst = std::max(worst, std::abs(int(test::Pixel(got, x, y)[ch]) - int(test::Pixel(want.get(), sx, sy)[ch])));
      }
    return worst;
  };
  {
    auto model = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
    auto got = render(model, frame, 180, 320, 90);
    ASSERT_NE(got, nullptr);
    EXPECT_NEAR(model->PreferredContentAspectRatio(), 0.5625f, 1e-6);
    EXPECT_LE(std::min(turned(got.get(), true), turned(got.get(), false)), 2);
  }
  {
    RenderModelType type(RenderModelType::PLANE);
    type.planeRotationDegree_ = 90;
    auto model = std::make_shared<PlaneRenderModel>(type);
    auto got = render(model, frame, 180, 320, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_NEAR(model->PreferredContentAspectRatio(), 0.5625f, 1e-6);
    EXPECT_LE(std::min(turned(got.get(), true), turned(got.get(), false)), 2);
  }
}

TEST_F(Offscreen, PlaneAspectTable) {
  auto frame = AllocFrame(1920, 1080, AV_PIX_FMT_NV12);
  struct Row {
    double rotation;
    int planeRotation;
    float aspect;
  };
  const Row rows[] = {{0, 0, 1.7777778f},   {90, 0, 0.5625f},      {90, 90, 1.7777778f}, {90.00005, 0, 0.5625f},
                      {90.001, 0, 1.7777778f}, {270, 0, 0.5625f}, {0, 180, 1.7777778f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rotation);
    RenderModelType type(RenderModelType::PLANE);
    type.planeRotationDegree_ = r.planeRotation;
    auto model = std::make_shared<PlaneRenderModel>(type);
    EXPECT_EQ(model->PreferredContentAspectRatio(), 0.0f);
    model->Init(engine.ctx());
    auto group = test::UploadGroup(engine.ctx(), frame, r.rotation);
    ASSERT_NE(group, nullptr);
    model->UpdateMediaTextures(group->GetFrameTextures(), group->GetSrcIdxTimed());
    EXPECT_NEAR(model->PreferredContentAspectRatio(), r.aspect, 1e-6);
  }
  // A frame whose entry has no texture yet (an undecoded sample) has no aspect.
  auto model = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  model->UpdateMediaTexturesWithoutClone(
      {std::make_shared<FrameTextureData>(std::vector<TextureData>{{nullptr, nullptr, 0}})}, zor::IdxTimed(0, 0.0));
  EXPECT_EQ(model->PreferredContentAspectRatio(), 0.0f);
  model->UpdateMediaTexturesWithoutClone({std::make_shared<FrameTextureData>(std::vector<TextureData>{})},
                                         zor::IdxTimed(0, 0.0));
  EXPECT_EQ(model->PreferredContentAspectRatio(), 0.0f);
}

TEST_F(Offscreen, EquirectangularPlaneRedrawsItsInput) {
  const std::string path = test::MakeMedia(
      "equi.mp4", {"-f", "lavfi", "-i", "testsrc2=size=512x256", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  auto frame = test::DecodeFirstFrame(path);
  ASSERT_NE(frame, nullptr);
  auto model = std::make_shared<PlaneStitchingRenderModel>(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR));
  auto got = render(model, frame, 512, 256);
  ASSERT_NE(got, nullptr);
  EXPECT_FLOAT_EQ(model->PreferredContentAspectRatio(), 2.0f);
  EXPECT_GE(test::Psnr(got.get(), test::SwsRgba(frame.get(), 512, 256).get()), 30.0);
}

TEST_F(Offscreen, SampleSizeNullSampleAndResize) {
  auto frame = AllocFrame(64, 32, AV_PIX_FMT_NV12);
  OffscreenRender r(1920, 1080, false);
  r.Resize(320, 160);  // before Init: only stored
  EXPECT_EQ(r.GetOutWidth(), 320);
  auto model = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
  r.SetRootRenderModel(model);
  r.Init(engine.ctx(), nullptr);
  EXPECT_TRUE(model->IsInited());
  EXPECT_EQ(r.OutputPass().TexSetup.Width, 320);
  r.UpdateFrameGroup(test::UploadGroup(engine.ctx(), frame));
  EXPECT_TRUE(r.RenderToSample(nullptr, nullptr));
  const Torvik::Id pass = r.OutputPass().PassId;
  r.Resize(320, 160);
  EXPECT_EQ(r.OutputPass().PassId, pass);

  auto sample = test::RgbaSample(1920, 960);
  EXPECT_TRUE(r.RenderToSample(sample, nullptr));
  EXPECT_EQ(r.GetOutWidth(), 1920);
  EXPECT_EQ(r.GetOutHeight(), 960);
  EXPECT_EQ(r.OutputPass().TexSetup.Height, 960);
  EXPECT_EQ(r.ResolvePixelFormat({AV_PIX_FMT_NONE, AV_PIX_FMT_RGBA, AV_PIX_FMT_NV12}), AV_PIX_FMT_RGBA);
  EXPECT_EQ(r.ResolvePixelFormat({AV_PIX_FMT_NONE}), -1);
}

// Every resource label the models and renderer made is gone after Deinit and destruction.
TEST_F(Offscreen, DeinitAndDestructionLeaveNoResources) {
  // The uploads are the test's own: made before the count and kept.
  auto frame = AllocFrame(64, 32, AV_PIX_FMT_NV12);
  auto first = test::UploadGroup(engine.ctx(), frame), second = test::UploadGroup(engine.ctx(), frame);
  engine.gfx()->CommitFrame();
  const auto& reg = engine.container().Registry();
  std::vector<int> before;
  for (int i = 0; i < reg.NumEntries(); ++i) before.push_back(int(reg.EntryAt(i).label));
  {
    auto r = std::make_unique<OffscreenRender>(64, 32, false);
    r->SetRootRenderModel(std::make_shared<PlaneStitchingRenderModel>(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR)));
    r->Init(engine.ctx(), nullptr);
    r->UpdateFrameGroup(first);
    EXPECT_TRUE(r->RenderToSample(test::RgbaSample(64, 32), nullptr));
    // Destroyed while initialised: Deinit runs first.
  }
  {
    OffscreenRender r(64, 32, false);
    r.SetRootRenderModel(std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE)));
    r.Init(engine.ctx(), nullptr);
    r.UpdateFrameGroup(second);
    EXPECT_TRUE(r.RenderToSample(test::RgbaSample(64, 32), nullptr));
    r.Deinit();
    EXPECT_FALSE(r.IsInited());
  }
  engine.gfx()->CommitFrame();
  int left = 0;
  for (int i = 0; i < reg.NumEntries(); ++i) {
    const int label = int(reg.EntryAt(i).label);
    // Programs are shared by name through the engine's cache and stay with the context.
    if (reg.EntryAt(i).id.Type == Torvik::GfxResourceType::Shader) continue;
    if (std::find(before.begin(), before.end(), label) == before.end() && label != -1) ++left;
  }
  EXPECT_EQ(left, 0);
}

TEST(FpsLogger, ReportsOnceTheIntervalHasPassed) {
  using namespace std::chrono;
  steady_clock::time_point now{};
  FPSLogger logger("render", 1.0, [&] { return now; });
  int reports = 0, atFrame = -1;
  for (int i = 1; i <= 30; ++i) {
    now += microseconds(50000);  // 30 frames over 1.5 s
    if (logger.Inc()) {
      ++reports;
      atFrame = i;
    }
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(atFrame, 20);  // 20 x 50 ms = 1000 ms, that frame counted
  EXPECT_DOUBLE_EQ(logger.LastFps(), 20.0);
  EXPECT_EQ(logger.count, 10);
}

}  // namespace
}  // namespace kovrender
