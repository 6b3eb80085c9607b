// The filters over the algorithm handles on the real engine: fallbacks when
// an effect is not available, colour order around the stages, results equal
// to direct facade calls on the same frame, padding and stream restarts.
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "cartoon_filter.h"
#include "cartoon_handle.h"
#include "cartoon_style.h"
#include "color_plus_filter.h"
#include "color_plus_handle.h"
#include "color_restoration_under_water_filter.h"
#include "color_restoration_under_water_handle.h"
#include "filter_run.h"
#include "hdr_pro_filter.h"
#include "hdr_pro_handle.h"
#include "sequence_denoise.h"
#include "singleImageHdr.h"
#include "underwater_correction.h"

namespace kovrender {
namespace {

using test::Image;
constexpr auto kCpu = AlgoAccelType::CPU;
constexpr auto kMem = ImageTransferType::CPUMEM;

// gtest builds a new fixture, and with it a new engine, for each test. The assertion in SetUp
// keeps a test body from running when the engine has no usable graphics.
struct AlgoFiltersGl : testing::Test {
  Torvik::test::OffscreenEngine engine;
  void SetUp() override { ASSERT_TRUE(engine.gfx()->IsValid()); }
};

// The stage's view of a frame: BGRA bytes of the read-back order.
cv::Mat Bgra(const Image& im) {
  // The Mat borrows the image's bytes without copying, and the const_cast is there only because
  // the constructor takes a plain pointer. cvtColor writes to a Mat of its own, so the image is
  // not changed and the result does not depend on its lifetime.
  cv::Mat rgba(im.height, im.width, CV_8UC4, const_cast<uint8_t*>(im.rgba.data()));
  cv::Mat bgra;
  cv::cvtColor(rgba, bgra, cv::COLOR_RGBA2BGRA);
  return bgra;
}

Image Rgba(const cv::Mat& bgra) {
  cv::Mat rgba;
  cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
  // cvtColor allocates rgba in one continuous block, so total() * 4 bytes from its start are
  // exactly the picture. They are copied before the Mat goes away.
  return {rgba.cols, rgba.rows, std::vector<uint8_t>(rgba.data, rgba.data + rgba.total() * 4)};
}

// Runs the call at least once and repeats it while the error code is -20. The first other result
// comes back, success or failure, so callers still check ok().
template <typename F>
lumo::aError Again(F call) {
  lumo::aError err;
  do err = call();
  while (err.code == -20);
  return err;
}

// Each filter draws three frames through its fallback, but the reason may be logged only once. A
// count of 3 would mean a message per frame, a count of 0 a silent fallback.
TEST_F(AlgoFiltersGl, UnavailableOrQueuelessHandlesDrawTheInputUnchanged) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<FilterObject>()> make;
    const char* once;  // logged once over the frames
    bool lags = false;  // two buffers: each frame shows the one before
  } cases[] = {
      {"hdr network", [] { return std::make_unique<HDRProFilter>(); }, "HDR network not available", true},
      {"cartoon without queue",
       [] { return std::make_unique<CartoonFilter>(CopyMode::NONE, kMem, kCpu); }, "has no buffer queue"},
      {"colour plus without queue",
       [] { return std::make_unique<ColorPlusFilter>(CopyMode::NONE, kMem, kCpu); }, "has no buffer queue"},
      {"underwater without queue",
       [] { return std::make_unique<ColorRestorationUnderWaterFilter>(CopyMode::NONE, kMem, kCpu, ""); },
       "has no buffer queue"},
      {"hdr network without queue", [] { return std::make_unique<HDRProFilter>(CopyMode::NONE); },
       "has no buffer queue"},
  };
  for (const Case& c : cases) {
    auto filter = c.make();
    test::FilterRun run(engine, *filter, 40, 24);
    test::CapturedLog log;
    for (int i = 0; i < 3; ++i) {
      const Image in = test::Pattern(40, 24, i);
      // With two buffers the frames 0, 1 and 2 show patterns 0, 0 and 1: the first has no
      // predecessor and shows itself.
      const Image shown = c.lags ? test::Pattern(40, 24, std::max(0, i - 1)) : in;
      EXPECT_LE(test::MaxDiff(run.Frame(in), shown), 1) << c.name << " frame " << i;
    }
    EXPECT_EQ(log.Count(c.once), 1u) << c.name << "\n" << log.Text();
    EXPECT_TRUE(test::NoGlError()) << c.name;
  }
}

TEST_F(AlgoFiltersGl, CartoonEqualsDirectEffectWithRedAndBlueInPlace) {
  const int W = 64, H = 48;
  CartoonFilter filter(CopyMode::DIRECTLY_COPY, kMem, kCpu);
  test::FilterRun run(engine, filter, W, H);
  // The direct effect lives as long as the filter and gets the same frames in the same order, so a
  // result that depended on earlier frames would still agree. DIRECTLY_COPY shows the frame just
  // given, which lets both sides be compared within one round.
  lumo::CartoonStyle direct;
  ASSERT_TRUE(direct.open(lumo::eComputeType::CPU).ok());
  direct.SetPixelFormat(lumo::ePixelFormat::BGRA32);
  for (int i = 0; i < 3; ++i) {
    Image in = test::Pattern(W, H, i);
    for (int y = 0; y < H; ++y)  // a known colour on the left: strong red, weak blue
      for (int x = 0; x < W / 2; ++x) {
        uint8_t* p = &in.rgba[(size_t(y) * W + x) * 4];
        p[0] = 230, p[1] = 80, p[2] = 10;
      }
    cv::Mat out;
    const cv::Mat frame = Bgra(in);
    ASSERT_TRUE(Again([&] { return direct.CartoonFrame(frame, out); }).ok());
    const Image got = run.Frame(in);
    // Must hold before the colour check below means anything: the unchanged input also has more
    // red than blue on its left half (230 against 10) and would pass it.
    ASSERT_TRUE(filter.Handle().HasResult());
    EXPECT_LE(test::MaxDiff(got, Rgba(out)), 1) << "frame " << i;
    // The sample at (16, 24) lies in the painted half, x < 32. Swapped channels would make blue
    // the larger one.
    EXPECT_GT(got.at(W / 4, H / 2, 0), got.at(W / 4, H / 2, 2)) << "frame " << i;
  }
}

// Filters made without arguments ask for METAL. The two handles word their messages differently,
// so each search below has its own text.
TEST_F(AlgoFiltersGl, DefaultKindsFallBackToCpuMemory) {
  CartoonFilter filter;
  test::FilterRun run(engine, filter, 16, 16);
  test::CapturedLog log;
  run.Frame(test::Pattern(16, 16));
  EXPECT_NE(log.Text().find("input algo accel type:METAL not support, use cpu"), std::string::npos) << log.Text();
  EXPECT_EQ(filter.Handle().AccelType(), kCpu);
  EXPECT_EQ(filter.Handle().TransferType(), kMem);

  ColorPlusFilter plus;  // HDR and denoise, both real
  test::FilterRun plusRun(engine, plus, 16, 16);
  test::CapturedLog plusLog;
  plusRun.Frame(test::Pattern(16, 16));
  EXPECT_NE(plusLog.Text().find("accel algo type: METAL not support, use cpu"), std::string::npos);
  EXPECT_TRUE(plus.Handle().HasResult());
}

TEST_F(AlgoFiltersGl, ColorPlusEqualsDirectStagesWithRedAndBlueInPlace) {
  const int W = 64, H = 48;
  struct Case {
    ColorPlusMode mode;
  } cases[] = {{ColorPlusMode::DENOISE}, {ColorPlusMode::HDR}, {ColorPlusMode::HDR_DENOISE}};
  for (const Case& c : cases) {
    // The filter and both direct stages are made anew for each mode, so nothing remembered from
    // one mode reaches the next.
    ColorPlusFilter filter(CopyMode::DIRECTLY_COPY, kMem, kCpu);
    filter.SetMode(c.mode);
    test::FilterRun run(engine, filter, W, H);
    lumo::singleImageHdr hdr;
    lumo::sequenceDenoise denoise;
    ASSERT_TRUE(hdr.open(lumo::eComputeType::CPU, lumo::singleImageHdr::V1).ok());
    hdr.setPixelFormat(lumo::ePixelFormat::BGRA32);
    ASSERT_TRUE(denoise.open(lumo::eComputeType::CPU).ok());
    denoise.setPixelFormat(lumo::ePixelFormat::BGRA32);
    for (int i = 0; i < 4; ++i) {
      Image in = test::Pattern(W, H, i);
      for (int x = 0; x < W / 2; ++x)  // a known colour on the left: strong red, weak blue
        for (int y = 0; y < H; ++y) {
          uint8_t* p = &in.rgba[(size_t(y) * W + x) * 4];
          p[0] = 220, p[1] = 90, p[2] = 20;
        }
      cv::Mat frame = Bgra(in);
      // The two conditions give the stage order: HDR_DENOISE passes both, and the denoiser then
      // gets the HDR output instead of the camera frame. DENOISE skips the first block, HDR the
      // second.
      if (c.mode != ColorPlusMode::DENOISE) {
        cv::Mat out;
        ASSERT_TRUE(Again([&] { return hdr.hdrVideoFrame(frame, out); }).ok());
        frame = out;
      }
      if (c.mode != ColorPlusMode::HDR) {
        std::vector<cv::Mat> outs;
        ASSERT_TRUE(Again([&] { return denoise.denoiseVideoFrame(frame, outs); }).ok());
        ASSERT_FALSE(outs.empty());
        // clone gives frame pixels of its own, independent of the buffer behind outs.
        frame = outs.front().clone();
      }
      const Image want = Rgba(frame);
      const Image got = run.Frame(in);
      EXPECT_LE(test::MaxDiff(got, want), 1) << int(c.mode) << " frame " << i;
      // The input has red 220 and blue 20 here, a lead of 200, of which more than 60 must survive
      // the stages in the right direction.
      EXPECT_GT(got.at(4, H / 2, 0), got.at(4, H / 2, 2) + 60) << int(c.mode);
    }
  }
}

TEST_F(AlgoFiltersGl, ColorPlusWorksAtEvenSizeAndLagsOneFrameWithTwoBuffers) {
  ColorPlusFilter odd(CopyMode::DIRECTLY_COPY, kMem, kCpu);
  odd.SetMode(ColorPlusMode::DENOISE);
  test::FilterRun oddRun(engine, odd, 64, 64);
  // The frame has odd sides while the output is 64 x 64, so the sizes checked below follow the
  // frame: 1281 x 721 is worked on as 1280 x 720.
  oddRun.Frame(test::Flat(1281, 721, 128, 128, 128));
  EXPECT_EQ(odd.Handle().GetWidth(), 1280);
  EXPECT_EQ(odd.Handle().GetHeight(), 720);
  EXPECT_TRUE(odd.Handle().HasResult());

  // HDR alone leaves flat grey close to grey; what matters is which frame shows.
  ColorPlusFilter lag(CopyMode::DOUBLEBUFFER_COPY, kMem, kCpu);
  lag.SetMode(ColorPlusMode::HDR);
  test::FilterRun lagRun(engine, lag, 16, 16);
  const Image a = lagRun.Frame(test::Flat(16, 16, 200, 40, 40));
  const Image b = lagRun.Frame(test::Flat(16, 16, 40, 40, 200));
  // This frame has equal red and blue. If it were shown itself, neither channel would be expected
  // to lead, so a clear lead of blue points to the second frame.
  const Image c = lagRun.Frame(test::Flat(16, 16, 40, 200, 40));
  EXPECT_GT(a.at(8, 8, 0), a.at(8, 8, 2));
  EXPECT_GT(b.at(8, 8, 0), b.at(8, 8, 2));  // still the first frame
  EXPECT_GT(c.at(8, 8, 2), c.at(8, 8, 0));  // now the second
}

TEST_F(AlgoFiltersGl, UnderwaterPadsToMultiplesOfEightAndEqualsDirectCorrection) {
  // The correction itself opens only from 64 x 64: smaller frames pass unchanged.
  struct Case {
    // Frame size, then the padded size expected for it. When one side is no multiple of eight,
    // both move to the next multiple above, even a side that already fits: 1918 x 1080 gives 1920
    // x 1088 and 120 x 68 gives 128 x 72. The 16 x 16 row reports 32 x 32 although its padding is
    // NONE.
    int w, h, pw, ph;
    PaddingType padding;
    bool corrected;
  } cases[] = {{1920, 1080, 1920, 1080, PaddingType::NONE, true},
               {1918, 1080, 1920, 1088, PaddingType::MIRROR, true},
               {120, 68, 128, 72, PaddingType::MIRROR, true},
               {16, 16, 32, 32, PaddingType::NONE, false},
               {60, 44, 64, 48, PaddingType::MIRROR, false}};
  for (const Case& c : cases) {
    ColorRestorationUnderWaterFilter filter(CopyMode::DIRECTLY_COPY, kMem, kCpu, "");
    test::FilterRun run(engine, filter, c.w, c.h);
    const Image in = test::Pattern(c.w, c.h);
    const Image got = run.Frame(in);
    EXPECT_EQ(filter.PaddedWidth(), c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(filter.PaddedHeight(), c.ph);
    EXPECT_EQ(filter.Padding(), c.padding);
    EXPECT_EQ(filter.Handle().Width(), c.pw);
    EXPECT_EQ(filter.HandleReady(), c.corrected);
    if (!c.corrected) EXPECT_EQ(test::MaxDiff(got, in), 0) << c.w << "x" << c.h;
    // Just the 1920 x 1080 row gets here. The padded rows are checked for size, padding kind and
    // readiness, not for their picture.
    if (c.corrected && c.w == c.pw && c.h == c.ph) {  // unpadded: the filter shows the direct correction
      lumo::UnderwaterCorrection direct;
      ASSERT_TRUE(direct.Open(c.w, c.h, lumo::eComputeType::CPU).ok());
      direct.SetPixelFormat(lumo::ePixelFormat::BGRA32);
      // The filter is left at its defaults, so the direct correction must be given matching values
      // for the pictures to agree.
      direct.SetParams({1.0f, 0.5f});
      cv::Mat out;
      const cv::Mat frame = Bgra(in);
      ASSERT_TRUE(Again([&] { return direct.ProcessVideoFrame(frame, out); }).ok());
      EXPECT_LE(test::MaxDiff(got, Rgba(out)), 1) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(test::NoGlError());
  }
}

TEST_F(AlgoFiltersGl, UnderwaterNewSerialIdRestartsTheQueue) {
  // Each call makes its own filter and feeds it blue, blue, red, so the two results can differ
  // only through the serial id. The field starts at 0 in the base class, and 7 is simply another
  // value.
  auto run3 = [&](bool newSerial) {
    ColorRestorationUnderWaterFilter filter(CopyMode::DOUBLEBUFFER_COPY, kMem, kCpu, "");
    test::FilterRun run(engine, filter, 64, 64);
    run.Frame(test::Flat(64, 64, 20, 60, 220));
    run.Frame(test::Flat(64, 64, 20, 60, 220));
    if (newSerial) filter.srcSerialId_ = 7;
    return run.Frame(test::Flat(64, 64, 230, 60, 20));
  };
  const Image kept = run3(false);     // one frame behind: still blue
  const Image restarted = run3(true);  // the queue restarts with the red frame
  EXPECT_GT(kept.at(32, 32, 2), kept.at(32, 32, 0));
  EXPECT_GT(restarted.at(32, 32, 0), restarted.at(32, 32, 2));
}

TEST_F(AlgoFiltersGl, HdrNetworkGridIsSizedAndStartsAsIdentity) {
  HDRProFilter filter(CopyMode::DIRECTLY_COPY);
  test::FilterRun run(engine, filter, 40, 24);
  test::CapturedLog quiet;
  const Image in = test::Pattern(40, 24);
  EXPECT_LE(test::MaxDiff(run.Frame(in), in), 1);
  const Torvik::Id red = filter.GridTexture(0);
  ASSERT_TRUE(red.IsValid());
  run.Frame(in);
  EXPECT_EQ(filter.GridTexture(0), red);  // made once
  const auto size = engine.gfx()->QueryTextureSetup(red);
  // The grid has 16 * 16 * 8 = 2048 cells. The product is compared, not the sides, so the layout
  // of the texture is left open. The 24576 values in the handle make 12 for each cell.
  EXPECT_EQ(size.Width * size.Height * size.Depth, 16 * 16 * 8);
  EXPECT_EQ(filter.Handle().Grid().size(), 24576u);
  // Both calls pass a null output of size 0 and differ only in the image, so code 2 belongs to the
  // empty one.
  EXPECT_EQ(filter.Handle().RunModel(cv::Mat(), nullptr, 0), 2);
  EXPECT_EQ(filter.Handle().RunModel(cv::Mat(8, 8, CV_8UC4, cv::Scalar::all(1)), nullptr, 0), 25);
}

TEST_F(AlgoFiltersGl, InvalidPassListsLeaveTheFilterAlone) {
  CartoonFilter filter;
  filter.Init(engine.ctx());
  test::CapturedLog log;
  // The lists differ in length, 0 against 1 and then 1 against 0. Each call is refused with one
  // log line, which makes the two counted below, and texture slot 0 stays as Init left it.
  filter.UpdateTextures({}, {Torvik::RenderPassItem()});
  filter.UpdateTextures({Torvik::Id()}, {});
  EXPECT_EQ(log.Count("Invalid RenderPassItems."), 2u);
  EXPECT_FALSE(filter.drawState_.FSTexture[0].IsValid());
}

}  // namespace
}  // namespace kovrender
