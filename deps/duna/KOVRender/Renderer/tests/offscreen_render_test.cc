// The offscreen renderer with the plane and plane stitching models on a real
// engine context: frames decoded from files made by Debian's ffmpeg, drawn
// and read back into RGBA samples, against swscale and the source picture.
#include "offscreen_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "fixture.h"
#include "fps_logger.h"
#include "offscreen_engine.h"
#include "plane_render_model.h"
#include "plane_stitching_render_model.h"
#include "render_model_test_util.h"
#include "sphere_render_model.h"
#include "stitch_rig.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kovrender {
namespace {

using test::AllocFrame;

// gtest builds a new fixture for each test, so every TEST_F starts with its own engine context.
// Models are made in the tests and outlive the renderer inside render(), which lets a test query
// the model after drawing.
struct Offscreen : testing::Test {
  Torvik::test::OffscreenEngine engine;

  // Runs one whole renderer life cycle per call: the model is set before Init, because Init also
  // initialises it, then the frame is uploaded, drawn at w x h and read back. The rotation, in
  // degrees, travels with the uploaded textures and not with the model. Gives null when the upload
  // fails, so callers check the result before reading pixels.
  std::shared_ptr<AVFrame> render(const std::shared_ptr<RenderModel>& model, const std::shared_ptr<AVFrame>& frame,
                                  int w, int h, double rotation = 0) {
    OffscreenRender r(w, h, true);
    r.SetRootRenderModel(model);
    r.Init(engine.ctx(), nullptr);
    auto group = test::UploadGroup(engine.ctx(), frame, rotation);
    // EXPECT and a plain return are used because gtest's ASSERT macros only compile in functions
    // that return void. The renderer is still initialised on this early return; its destructor
    // runs Deinit.
    EXPECT_NE(group, nullptr);
    if (!group) return nullptr;
    r.UpdateFrameGroup(group);
    auto sample = test::RgbaSample(w, h);
    EXPECT_TRUE(r.RenderToSample(sample, nullptr));
    r.Deinit();
    // The caller shares ownership of the frame, so the pixels stay readable after the sample and
    // the renderer have gone out of scope.
    return sample->GetFrame();
  }
};

TEST_F(Offscreen, PlaneModelGivesTheFrameBackAsSwscaleDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The H.264 clip carries explicit bt709 tags while the JPEG is given none, so the shader's
  // colour conversion is compared with swscale under two different colour descriptions.
  const Case cases[] = {
      {"h264_1080.mp4",
       {"-f", "lavfi", "-i", fftest::SmoothPattern(1920, 1080, 7), "-frames:v", "1", "-c:v", "libx264", "-pix_fmt",
        "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}},
      {"photo.jpg", {"-f", "lavfi", "-i", fftest::SmoothPattern(640, 480, 3), "-frames:v", "1", "-q:v", "2"}},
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
    // Integer division sets the allowance: 1920 x 1080 / 100000 gives 20 for the clip, 640 x 480 /
    // 100000 gives 3 for the photo. The bound above limits how large a difference may be, this one
    // how many exceed 2.
    EXPECT_LE(test::CountAbove(got.get(), want.get(), 2), got->width * got->height / 100000);
  }
}

TEST_F(Offscreen, TextureRotationAndPlaneRotationTurnThePicture) {
  const std::string path = test::MakeMedia(
      "small.mp4", {"-f", "lavfi", "-i", fftest::SmoothPattern(320, 180, 5), "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  auto frame = test::DecodeFirstFrame(path);
  ASSERT_NE(frame, nullptr);
  const auto want = test::SwsRgba(frame.get(), 320, 180);
  // got(x, y) against want at (x', y') for a quarter turn either way: the largest
  // difference of the better turn and how many values of it differ by more than 2.
  auto turned = [&](const AVFrame* got) {
    // 256 is above the largest possible difference of two 8-bit values, so the first direction
    // tried always replaces it.
    std::pair<int, int> best{256, 0};
    for (bool clockwise : {true, false}) {
      std::pair<int, int> r{0, 0};
      for (int y = 0; y < got->height; ++y)
        for (int x = 0; x < got->width; ++x) {
          // Maps a pixel of the 180 x 320 result back to the 320 x 180 source. Clockwise, got(0,
          // 0) comes from want(0, 179), the bottom left corner; the other way it comes from
          // want(319, 0), the top right. The constants 319 and 179 tie this lambda to that source
          // size.
          const int sx = clockwise ? y : 319 - y, sy = clockwise ? 179 - x : x;
          for (int ch = 0; ch < 3; ++ch) {
            const int d = std::abs(int(test::Pixel(got, x, y)[ch]) - int(test::Pixel(want.get(), sx, sy)[ch]));
            r.first = std::max(r.first, d);
            r.second += d > 2;
          }
        }
      // The whole pair is copied, so the count always belongs to the direction whose largest
      // difference was smaller. On a tie the clockwise result stays.
      if (r.first < best.first) best = r;
    }
    return best;
  };
  // As for the unturned frame: chroma steps may part by one more where coded chroma jumps.
  auto expectTurned = [&](const AVFrame* got) {
    const auto [worst, above] = turned(got);
    EXPECT_LE(worst, 3);
    // Counted per colour value, not per pixel: 180 x 320 x 3 = 172800 values, of which at most 172
    // may differ by more than 2.
    EXPECT_LE(above, 180 * 320 * 3 / 1000);
  };
  {
    auto model = std::make_shared<PlaneRenderModel>(RenderModelType(RenderModelType::PLANE));
    // Here the quarter turn comes with the texture. The output is given swapped sides, and the
    // aspect follows: 180 / 320 = 0.5625.
    auto got = render(model, frame, 180, 320, 90);
    ASSERT_NE(got, nullptr);
    EXPECT_NEAR(model->PreferredContentAspectRatio(), 0.5625f, 1e-6);
    expectTurned(got.get());
  }
  {
    RenderModelType type(RenderModelType::PLANE);
    // The same turn, now asked of the plane while the texture stays at 0 degrees. Both routes must
    // give the same aspect and pass the same pixel check.
    type.planeRotationDegree_ = 90;
    auto model = std::make_shared<PlaneRenderModel>(type);
    auto got = render(model, frame, 180, 320, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_NEAR(model->PreferredContentAspectRatio(), 0.5625f, 1e-6);
    expectTurned(got.get());
  }
}

TEST_F(Offscreen, PlaneAspectTable) {
  auto frame = AllocFrame(1920, 1080, AV_PIX_FMT_NV12);
  struct Row {
    double rotation;
    int planeRotation;
    float aspect;
  };
  // The two rotations add up: 90 + 90 is a half turn, so the sides are not swapped and 1920 / 1080
  // = 1.7777778 returns. The near misses pin the tolerance for a quarter turn: 90.00005 still
  // swaps the sides, 90.001 no longer does.
  const Row rows[] = {{0, 0, 1.7777778f},   {90, 0, 0.5625f},      {90, 90, 1.7777778f}, {90.00005, 0, 0.5625f},
                      {90.001, 0, 1.7777778f}, {270, 0, 0.5625f}, {0, 180, 1.7777778f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rotation);
    RenderModelType type(RenderModelType::PLANE);
    type.planeRotationDegree_ = r.planeRotation;
    auto model = std::make_shared<PlaneRenderModel>(type);
    // With no frame received the aspect is 0, which callers have to treat as unknown before
    // dividing by it.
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
  // An empty texture list is a case of its own: there is not even a first entry to inspect, and
  // the answer must again be 0.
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
  // testsrc2 has hard edges, where a small sampling shift makes large single differences, so an
  // overall PSNR is checked instead of a largest difference.
  EXPECT_GE(test::Psnr(got.get(), test::SwsRgba(frame.get(), 512, 256).get()), 30.0);
}

TEST_F(Offscreen, MercatorPlaneFollowsTheMercatorFormula) {
  const std::string path = test::MakeMedia(
      "equi_smooth.mp4", {"-f", "lavfi", "-i", fftest::SmoothPattern(512, 256, 11), "-frames:v", "1", "-c:v",
                          "libx264", "-pix_fmt", "yuv420p"});
  auto frame = test::DecodeFirstFrame(path);
  ASSERT_NE(frame, nullptr);
  const auto source = test::SwsRgba(frame.get(), 512, 256);
  RenderModelType type(RenderModelType::PLANE_MERCATOR);
  auto model = std::make_shared<PlaneStitchingRenderModel>(type);
  const int W = 477, H = 200;  // the model's 2.385 aspect
  // Read before any frame is given: this aspect comes from the model's type, unlike the plain
  // plane model, which reports 0 until it has a texture.
  EXPECT_NEAR(model->PreferredContentAspectRatio(), float(W) / H, 0.01);
  auto got = render(model, frame, W, H);
  ASSERT_NE(got, nullptr);
  // Output (u, y) shows latitude atan(sinh(y)), y in [-Y/2, Y/2] with Y = 2 ln(sec a + tan a).
  const double Y = MercatorPlaneRenderObject::GetYSize(type.GetMaxVerticalAngle());
  auto want = AllocFrame(W, H, AV_PIX_FMT_RGBA);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Pixel centres lie at half positions, hence the + 0.5. Row 0 is the top and gets the
      // largest positive latitude; the sign flips below the middle of the picture.
      const double u = (x + 0.5) / W, lat = std::atan(std::sinh((0.5 - (y + 0.5) / H) * Y));
      // Subtracting 0.5 turns a position into texel index space, where whole numbers are texel
      // centres. Latitude 0 gives 0.5 x 256 - 0.5 = 127.5, an even mix of rows 127 and 128. The
      // clamp keeps both indices inside the picture.
      const double sx = std::clamp(u * 512 - 0.5, 0.0, 511.0), sy = std::clamp((0.5 - lat / M_PI) * 256 - 0.5, 0.0, 255.0);
      const int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, 511), y1 = std::min(y0 + 1, 255);
      const double fx = sx - x0, fy = sy - y0;
      uint8_t* out = want->data[0] + y * want->linesize[0] + 4 * x;
      for (int c = 0; c < 4; ++c) {
        const double top = test::Pixel(source.get(), x0, y0)[c] * (1 - fx) + test::Pixel(source.get(), x1, y0)[c] * fx;
        const double bottom = test::Pixel(source.get(), x0, y1)[c] * (1 - fx) + test::Pixel(source.get(), x1, y1)[c] * fx;
        // The four weights are never negative and add up to 1, so the mix stays within 0 to 255
        // and the cast cannot wrap.
        out[c] = uint8_t(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  EXPECT_GE(test::Psnr(got.get(), want.get()), 35.0);
}

TEST_F(Offscreen, PlaneStitchingStitchesADualFisheyeFrame) {
  const stitch_rig::Material& m = stitch_rig::MaterialOf(stitch_rig::Pattern::kTestSrc2);
  auto frame = AllocFrame(m.fisheye.cols, m.fisheye.rows, AV_PIX_FMT_RGBA);
  // Each row starts from linesize, since an AVFrame row may be padded beyond width x 4 bytes.
  // Alpha is set to 255 because the rig's pictures have three channels only.
  for (int y = 0; y < m.fisheye.rows; ++y)
    for (int x = 0; x < m.fisheye.cols; ++x) {
      const cv::Vec3b p = m.fisheye.at<cv::Vec3b>(y, x);
      uint8_t* out = frame->data[0] + y * frame->linesize[0] + 4 * x;
      out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
    }
  auto want = AllocFrame(m.equirect.cols, m.equirect.rows, AV_PIX_FMT_RGBA);
  for (int y = 0; y < m.equirect.rows; ++y)
    for (int x = 0; x < m.equirect.cols; ++x) {
      const cv::Vec3b p = m.equirect.at<cv::Vec3b>(y, x);
      uint8_t* out = want->data[0] + y * want->linesize[0] + 4 * x;
      out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
    }
  RenderModelType type(RenderModelType::PLANE_STITCHING);
  type.SetOffset(stitch_rig::LensPairOffset());
  type.SetDynamicStitchType(DynamicStitchType(1));
  auto model = std::make_shared<PlaneStitchingRenderModel>(type);
  auto got = render(model, frame, m.equirect.cols, m.equirect.rows);
  ASSERT_NE(got, nullptr);
  // Checked after render() has run Deinit on the renderer: the model still holds its stitcher
  // then.
  EXPECT_NE(model->MainStitcher(), nullptr);
  // The whole panorama, seam band included (the stitcher's own tests bound 25-27 dB off the seam).
  EXPECT_GE(test::Psnr(got.get(), want.get()), 23.0);
}

// A 4:2:0 frame of an odd side is drawn with fusion on as without it.
TEST_F(Offscreen, PlaneStitchingWithFusionDrawsAFrameOfAnOddSide) {
  const stitch_rig::Material& m = stitch_rig::MaterialOf(stitch_rig::Pattern::kTestSrc2);
  cv::Mat rgb;
  // Both sides are odd, so the chroma planes of 4:2:0 round up to 384 x 192 and are no longer
  // exactly half the luma size.
  cv::resize(m.fisheye, rgb, cv::Size(767, 383), 0, 0, cv::INTER_AREA);
  auto frame = AllocFrame(rgb.cols, rgb.rows, AV_PIX_FMT_YUV420P);
  // The tag has to agree with the conversion below, which writes full range samples; a frame
  // tagged as limited range would be drawn with stretched contrast.
  frame->color_range = AVCOL_RANGE_JPEG;
  SwsContext* sws = sws_getContext(rgb.cols, rgb.rows, AV_PIX_FMT_RGB24, rgb.cols, rgb.rows, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
  const int* coeffs = sws_getCoefficients(SWS_CS_ITU601);
  // Both range arguments are 1, full range in and out. Brightness 0 with contrast and saturation
  // at 1 << 16, which is 1.0 in 16.16 fixed point, leaves the colours unadjusted.
  sws_setColorspaceDetails(sws, coeffs, 1, coeffs, 1, 0, 1 << 16, 1 << 16);
  const uint8_t* planes[1] = {rgb.data};
  const int strides[1] = {int(rgb.step)};
  sws_scale(sws, planes, strides, 0, rgb.rows, frame->data, frame->linesize);
  sws_freeContext(sws);
  std::shared_ptr<AVFrame> drawn[2];
  for (bool fusion : {false, true}) {
    RenderModelType type(RenderModelType::PLANE_STITCHING);
    type.SetOffset(stitch_rig::LensPairOffset());
    type.SetDynamicStitchType(DynamicStitchType::TEMPLATE);
    type.SetImageFusionEnable(fusion);
    // The bool serves as index: drawn[0] is without fusion, drawn[1] with it. Type and model are
    // new in each pass, so no stitching state carries over.
    drawn[fusion] = render(std::make_shared<PlaneStitchingRenderModel>(type), frame, m.equirect.cols, m.equirect.rows);
    ASSERT_NE(drawn[fusion], nullptr);
  }
  EXPECT_GE(test::Psnr(drawn[1].get(), drawn[0].get()), 40.0);
}

TEST_F(Offscreen, LogoLiesAtTheNadir) {
  const std::string logo = test::MakeMedia("logo.jpg", {"-f", "lavfi", "-i", "color=white:size=64x64", "-frames:v", "1"});
  ASSERT_FALSE(logo.empty());
  auto model = std::make_shared<PlaneStitchingRenderModel>(RenderModelType(RenderModelType::PLANE_EQUIRECTANGULAR));
  model->UpdateLogoImage(std::make_shared<ImageAsset>(logo, -2147483648LL));
  model->SetLogoSize(1.0f);
  model->EnableLogoFeature(true);
  auto black = AllocFrame(256, 128, AV_PIX_FMT_RGBA);
  // The source is all zero, so any bright pixel in the result must come from the logo.
  for (int y = 0; y < 128; ++y) std::fill_n(black->data[0] + y * black->linesize[0], 256 * 4, uint8_t(0));
  auto got = render(model, black, 256, 128);
  ASSERT_NE(got, nullptr);
  ASSERT_NE(model->Logo().LogoObject(), nullptr);
  // The bottom rows of the panorama are the nadir; the top stays black.
  int bright = 0;
  // Row 126 of 128 is centred at latitude 90 - 126.5 / 128 x 180, about -87.9 degrees. A patch
  // around the nadir spreads over the full width there, so most of the 256 columns have to be
  // bright.
  for (int x = 0; x < 256; ++x) bright += test::Pixel(got.get(), x, 126)[0] > 200;
  EXPECT_GT(bright, 200);
  EXPECT_LT(test::Pixel(got.get(), 128, 1)[0], 20);
  // Row 64 lies next to the equator: the logo must not reach that far up.
  EXPECT_LT(test::Pixel(got.get(), 128, 64)[0], 20);
}

TEST_F(Offscreen, SphereViewMatchesFfmpegsFlatProjection) {
  const std::string path = test::MakeMedia(
      "equi_sphere.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1024x512", "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "8"});
  auto frame = test::DecodeFirstFrame(path);
  ASSERT_NE(frame, nullptr);
  struct View {
    float yaw, pitch;
  };
  // The last view combines yaw and pitch, which also checks the order in which the two turns are
  // applied.
  for (const View& v : {View{0, 0}, View{90, 0}, View{0, 30}, View{90, 30}}) {
    const std::string name = "flat_" + std::to_string(int(v.yaw)) + "_" + std::to_string(int(v.pitch)) + ".rgba";
    // The reference is projected from the same encoded file the model draws, so compression loss
    // is present on both sides and does not count as a difference.
    const std::string want = test::MakeMedia(
        name, {"-i", path, "-frames:v", "1", "-vf",
               "v360=e:flat:yaw=" + std::to_string(v.yaw) + ":pitch=" + std::to_string(v.pitch) +
                   ":h_fov=90:v_fov=90:w=256:h=256:interp=linear", "-f", "rawvideo", "-pix_fmt", "rgba"});
    ASSERT_FALSE(want.empty());
    auto reference = test::ReadRawRgba(want, 256, 256);
    ASSERT_NE(reference, nullptr);
    auto controller = std::make_shared<BaseCameraController>();
    // 90 degrees in radians, equal to h_fov and v_fov of the reference. The output is square, so
    // one angle fits both directions.
    controller->SetFov(1.5707964f);
    // The controller's yaw turns the other way round from v360's.
    controller->SetYaw(-v.yaw * 0.017453292f);
    controller->SetPitch(v.pitch * 0.017453292f);
    auto model = std::make_shared<SphereRenderModel>(RenderModelType(RenderModelType::SPHERE_EQUIRECTANGULAR), controller, false);
    auto got = render(model, frame, 256, 256);
    ASSERT_NE(got, nullptr);
    // testsrc2's sharp edges through the sphere mesh and two interpolations.
    EXPECT_GE(test::Psnr(got.get(), reference.get()), 24.0) << v.yaw << " " << v.pitch;
  }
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
  // A null sample is valid: the call still succeeds, and the output keeps its own 320 x 160 size.
  EXPECT_TRUE(r.RenderToSample(nullptr, nullptr));
  const Torvik::Id pass = r.OutputPass().PassId;
  // Resizing to the current size must keep the existing pass, so its id stays the same.
  r.Resize(320, 160);
  EXPECT_EQ(r.OutputPass().PassId, pass);

  // The sample decides the size: rendering into 1920 x 960 resizes the output and its pass from
  // 320 x 160 without a call to Resize.
  auto sample = test::RgbaSample(1920, 960);
  EXPECT_TRUE(r.RenderToSample(sample, nullptr));
  EXPECT_EQ(r.GetOutWidth(), 1920);
  EXPECT_EQ(r.GetOutHeight(), 960);
  EXPECT_EQ(r.OutputPass().TexSetup.Height, 960);
  // NONE is passed over and RGBA chosen ahead of NV12; a list with no usable format gives -1.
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
  // The registry is a live reference that changes while the renderers run, so the labels are
  // copied out for the later comparison.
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
    // Entries are matched by label and not by position, so reused or reordered slots do not
    // matter. Entries labelled -1 are not counted.
    if (std::find(before.begin(), before.end(), label) == before.end() && label != -1) ++left;
  }
  EXPECT_EQ(left, 0);
}

TEST(FpsLogger, ReportsOnceTheIntervalHasPassed) {
  using namespace std::chrono;
  steady_clock::time_point now{};
  // The clock is passed in and reads `now` by reference, so the loop moves time forward without
  // sleeping and the result does not depend on machine speed.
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
  // The count starts again after the report at frame 20, leaving frames 21 to 30. Their 0.5 s is
  // short of the interval, hence no second report.
  EXPECT_EQ(logger.count, 10);
}

}  // namespace
}  // namespace kovrender
