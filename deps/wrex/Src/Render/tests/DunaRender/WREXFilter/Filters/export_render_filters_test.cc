// The export render filters: names, the Lottie transform and blur lanes, the
// Lottie and overlay textures on a real engine context, the multiview window.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "circle_viewport_filter.h"
#include "double_watch_filter.h"
#include "lottie_filter.h"
#include "motion_blur_filter.h"
#include "multiview_filter.h"
#include "offscreen_engine.h"
#include "overlay_filter.h"
#include "render_test_support.h"
#include "sky_mirror_filter.h"

namespace wrex::frender {
namespace {

using Transform = LottieFilter::TransitionTransform;

// Builds one filter of each class and holds its two strings against literals. The nicknames follow
// no single pattern: most add "Nick" to the name, but DoubleWatchFilter drops "Filter" first and
// OverlayFilter has no "Nick" at all, so a nickname can't be derived from the name.
TEST(ExportRenderFilters, NamesAndNicknames) {
  struct Case {
    std::shared_ptr<kovrender::FilterObject> filter;
    const char* name;
    const char* nickname;
  };
  const Case cases[] = {
      {std::make_shared<CircleViewPortFilter>(), "FCircleViewPortFilter", "FCircleViewPortFilterNick"},
      {std::make_shared<DoubleWatchFilter>(), "FDoubleWatchFilter", "FDoubleWatchNick"},
      {std::make_shared<LottieFilter>(), "FLottieFilter", "FLottieFilterNick"},
      {std::make_shared<MotionBlurFilter>(), "FMotionBlurFilter", "FMotionBlurFilterNick"},
      {std::make_shared<MultiViewFilter>(), "FMultiViewFilter", "FMultiViewFilterNick"},
      {std::make_shared<OverlayFilter>(), "FOverlayFilter", "FOverlay"},
      {std::make_shared<SkyMirrorFilter>(), "FSkyMirrorFilter", "FSkyMirrorFilterNick"},
      {std::make_shared<SkyMirrorCropFilter>(), "FSkyMirrorCropFilter", "FSkyMirrorCropFilterNick"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter->GetName(), c.name);
    EXPECT_EQ(c.filter->GetNickname(), c.nickname);
  }
}

// Checks the matrix that a transition transform writes into the fragment parameters: columns in
// vec[3] and vec[4], translation in vec[6]. It maps output back to image, so scales come out
// inverted: inScaleX 0.5 gives a first column of 2. Each row also states which of the two images
// needs mirroring.
TEST(ExportRenderFilters, LottieTransformColumnsAndMirrorFlags) {
  struct Case {
    const char* name;
    float width, height;
    Transform t;
    float col0[2], col1[2], trans[2];
    float mirrorIn, mirrorOut;
  };
  Transform identity;
  Transform halfWidth;
  halfWidth.inScaleX = 0.5f;
  Transform turned;
  turned.outRotation = 0.1f;
  Transform example;  // offset (0.2, 0.15), scale (2, 4), rotation 0.3
  example.inPositionX = 0.3f, example.inAnchorX = 0.1f;
  example.inPositionY = 0.25f, example.inAnchorY = 0.1f;
  example.inScaleX = 2.0f, example.inScaleY = 4.0f, example.inRotation = 0.3f;
  Transform shifted;  // offset (0, 0.5) with no size: aspect 1
  shifted.inPositionY = 0.5f;
  // The 2:1 row worked through: cos 0.3 = 0.9553 and sin 0.3 = 0.2955, divided by the scales 2 and
  // 4, give columns (0.4777, 0.0739) and (-0.1478, 0.2388). The offset enters as (-0.2, 0.15 /
  // aspect 2 = 0.075), and the columns times that give -0.0955 - 0.0111 = -0.1066 and -0.0148 +
  // 0.0179 = 0.0031.
  const Case cases[] = {
      {"identity", 1920, 1080, identity, {1, 0}, {0, 1}, {0, 0}, 0, 0},
      {"scale below 1", 1920, 1080, halfWidth, {2, 0}, {0, 1}, {0, 0}, 1, 0},
      {"rotation", 1920, 1080, turned, {1, 0}, {0, 1}, {0, 0}, 0, 1},
      {"2:1 example", 1920, 960, example, {0.4777f, 0.0739f}, {-0.1478f, 0.2388f}, {-0.1066f, 0.0031f}, 1, 0},
      {"no width", 0, 1080, shifted, {1, 0}, {0, 1}, {0, 0.5f}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wrex::test::LogSince log;
    LottieFilter f;
    // A new filter for each row keeps one row's transform out of the next. The size matters to the
    // matrix, as its aspect divides the vertical offset.
    f.SetOutputSize(c.width, c.height);
    f.SetTransitionTransform(std::make_shared<Transform>(c.t));
    const auto& v = f.Params().fsParam.vec;
    EXPECT_NEAR(v[3][0], c.col0[0], 1e-4);
    EXPECT_NEAR(v[3][1], c.col0[1], 1e-4);
    EXPECT_NEAR(v[4][0], c.col1[0], 1e-4);
    EXPECT_NEAR(v[4][1], c.col1[1], 1e-4);
    EXPECT_NEAR(v[6][0], c.trans[0], 1e-4);
    EXPECT_NEAR(v[6][1], c.trans[1], 1e-4);
    EXPECT_EQ(v[6][3], 1.0f);
    EXPECT_EQ(v[5][0] + v[5][1] + v[5][2] + v[5][3], 0.0f);
    EXPECT_EQ(f.GetNeedMirror(0), c.mirrorIn);
    EXPECT_EQ(f.GetNeedMirror(1), c.mirrorOut);
    // The untouched outgoing image of the first cases maps as identity.
    if (c.t.outRotation == 0.0f) EXPECT_NEAR(v[8][0], 1.0f, 1e-6);
    EXPECT_EQ(v[7][0], 1.0f);
    EXPECT_EQ(v[15][3], 1.0f);
    // An equality, not a plain check for presence: the message must appear in the row without a
    // width and stay out of the other four. That row still gets a usable matrix, with its offset
    // of 0.5 divided by an aspect of 1.
    EXPECT_EQ(log.Has(" error lottie render wh ("), c.width == 0);
  }
}

// Follows Update through a full info and then an empty one: blur values must land in their lanes,
// and whatever the second info lacks must be switched off, not kept from the first.
TEST(ExportRenderFilters, LottieUpdateLanesAndMirrorIndexError) {
  LottieFilter f;
  f.SetOutputSize(1920, 1080);
  auto info = std::make_shared<LottieFilter::LottieUpdateInfo>();
  info->transform = std::make_shared<Transform>();
  auto blur = std::make_shared<LottieFilter::BlurEffect>();
  // Walks the blur effect as an array, which holds only while inBlurStrength is the first of
  // twelve floats lying next to each other. Moving or inserting a field there changes which value
  // reaches which lane.
  float* values = &blur->inBlurStrength;
  // Values 1 to 12 are distinct and not zero, so two swapped lanes or an unwritten one fail the
  // comparison. For example, the third value, 3, must arrive in vec[13][0] and the fourth in
  // vec[13][2].
  for (int i = 0; i < 12; ++i) values[i] = float(i + 1);
  info->blur = blur;
  f.Update(info);
  const auto& fs = f.Params().fsParam;
  const int lanes[12][2] = {{12, 2}, {12, 3}, {13, 0}, {13, 2}, {13, 3}, {14, 0},
                            {14, 1}, {14, 2}, {14, 3}, {15, 0}, {15, 1}, {15, 2}};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(fs.vec[lanes[i][0]][lanes[i][1]], float(i + 1)) << i;
  EXPECT_EQ(fs.blurOn, 1.0f);
  EXPECT_EQ(fs.vec[15][3], 1.0f);
  // vec[13][1] is the gap in the lane table between the third and fourth values; it must stay 0
  // while its neighbours are filled.
  EXPECT_EQ(fs.vec[13][1], 0.0f);

  f.Update(std::make_shared<LottieFilter::LottieUpdateInfo>());
  EXPECT_EQ(fs.blurOn, 0.0f);
  // vec[15][3] shares its vector with the last three blur values but tells whether a transform is
  // set: 1 after the first update, 0 now.
  EXPECT_EQ(fs.vec[15][3], 0.0f);
  EXPECT_EQ(fs.hasMask, 0.0f);

  wrex::test::LogSince log;
  // Only 0 (incoming) and 1 (outgoing) are valid; another index answers "no mirror" and leaves a
  // log line.
  EXPECT_EQ(f.GetNeedMirror(2), 0.0f);
  EXPECT_TRUE(log.Has(" GetNeedMirror error index 2"));
}

// The engine is a fixture member, so each test gets its own, and filters local to a test body are
// destroyed before it.
struct GlFilters : testing::Test {
  Torvik::test::OffscreenEngine engine;
};

// The texture follows the image size: the same size keeps the label, another size replaces it, and
// a refused image leaves label and width alone.
TEST_F(GlFilters, LottieTextureKeptForOneSizeAndRemadeForAnother) {
  LottieFilter f;
  f.Init(engine.ctx());
  std::vector<uint8_t> small(8 * 4 * 4, 200), large(16 * 8 * 4, 100);
  int32_t w = 8, h = 4;
  ASSERT_TRUE(f.SetLottieRGBAData(small.data(), small.size(), w, h));
  const Torvik::ResourceLabel first = f.LottieLabel();
  EXPECT_NE(first, Torvik::InvalidResourceLabel);
  EXPECT_EQ(f.Params().fsParam.hasMask, 1.0f);
  ASSERT_TRUE(f.SetLottieRGBAData(small.data(), small.size(), w, h));
  EXPECT_EQ(f.LottieLabel(), first);

  {
    wrex::test::LogSince log;
    int32_t w2 = 16, h2 = 8;
    ASSERT_TRUE(f.SetLottieRGBAData(large.data(), large.size(), w2, h2));
    EXPECT_NE(f.LottieLabel(), first);
    EXPECT_EQ(f.LottieWidth(), 16);
    // Each message gives the new value, then the old one: width 8 to 16 here, height 4 to 8 in the
    // next. "(16,8" is not a width and height pair.
    EXPECT_TRUE(log.Has(" width change (16,8"));
    EXPECT_TRUE(log.Has(" height change (8,4"));
  }
  {
    // A byte count that is not width x height x 4 is refused; nothing changes.
    wrex::test::LogSince log;
    const Torvik::ResourceLabel before = f.LottieLabel();
    // 32 x 32 x 4 needs 4096 bytes, while the large buffer has 16 x 8 x 4 = 512.
    int32_t w3 = 32, h3 = 32;
    EXPECT_FALSE(f.SetLottieRGBAData(large.data(), large.size(), w3, h3));
    EXPECT_EQ(f.LottieLabel(), before);
    EXPECT_EQ(f.LottieWidth(), 16);
    EXPECT_TRUE(log.Has("refused"));
  }
  // An update without an image drops the mask; the next image makes a new texture.
  f.Update(std::make_shared<LottieFilter::LottieUpdateInfo>());
  EXPECT_EQ(f.LottieLabel(), Torvik::InvalidResourceLabel);
  EXPECT_EQ(f.LottieWidth(), 0);
  auto info = std::make_shared<LottieFilter::LottieUpdateInfo>();
  // The image carries a pointer into the small vector, which therefore has to stay alive through
  // Update.
  info->lottie = std::make_shared<LottieFilter::LottieImage>(LottieFilter::LottieImage{small.data(), 8, 4, small.size()});
  f.Update(info);
  EXPECT_NE(f.LottieLabel(), Torvik::InvalidResourceLabel);
  EXPECT_EQ(f.Params().fsParam.hasMask, 1.0f);
  engine.gfx()->CommitFrame();
}

// Walks an overlay through its states: stored without a texture, still none after Init, uploaded
// by UpdateOverlayImage, and from then on uploaded by SetOverlayData itself.
TEST_F(GlFilters, OverlayStoredBeforeInitAndUploadedLater) {
  OverlayFilter f;
  std::vector<uint8_t> rgba(4 * 2 * 4, 50);
  int32_t w = 4, h = 2;
  EXPECT_TRUE(f.SetOverlayData(rgba, w, h));
  ASSERT_NE(f.GetOverlayData(), nullptr);
  EXPECT_EQ(f.OverlayLabel(), Torvik::InvalidResourceLabel);
  f.Init(engine.ctx());
  EXPECT_EQ(f.OverlayLabel(), Torvik::InvalidResourceLabel);
  EXPECT_TRUE(f.UpdateOverlayImage());
  const Torvik::ResourceLabel label = f.OverlayLabel();
  EXPECT_NE(label, Torvik::InvalidResourceLabel);
  // Once initialised a new overlay is uploaded at once; another size keeps the texture and fails.
  EXPECT_TRUE(f.SetOverlayData(rgba, w, h));
  std::vector<uint8_t> other(8 * 8 * 4, 7);
  int32_t w2 = 8, h2 = 8;
  // The data is well formed (8 x 8 x 4 = 256 bytes) but does not fit the 4 x 2 texture. The call
  // fails after storing the new overlay, so stored data and texture differ in size from here on.
  EXPECT_FALSE(f.SetOverlayData(other, w2, h2));
  EXPECT_EQ(f.OverlayLabel(), label);
  // A short byte count is refused and the stored overlay stays.
  wrex::test::LogSince log;
  std::vector<uint8_t> shortData(10, 1);
  EXPECT_FALSE(f.SetOverlayData(shortData, w, h));
  // The width is 8, from the overlay whose upload failed above. The short one, 10 bytes where 4 x
  // 2 x 4 = 32 are needed, is turned away before it is stored.
  EXPECT_EQ(f.GetOverlayData()->width, 8);
  EXPECT_TRUE(log.Has("refused"));
  engine.gfx()->CommitFrame();
}

TEST(ExportRenderFilters, MultiviewWindowAndSwitches) {
  MultiViewFilter m;
  m.Params()[6] = 1.0f;
  {
    wrex::test::LogSince log;
    // A blend ratio of 1 exceeds the window's width of 0.95 - 0.75 = 0.2. That is logged, yet the
    // values are still applied: the width less the blend becomes 0.2 - 1 = -0.8, and the centre in
    // p[9] and p[10] is (0.75 + 0.95) / 2 = 0.85.
    m.SetMultiviewRect(glm::vec4(0.75f, 0.95f, 0.95f, 0.75f), 1.0f);
    EXPECT_TRUE(log.Has(" error blendRatio 1.000000"));
  }
  // Taken once and read again after the later setters, so Params must keep returning the same
  // storage.
  const float* p = m.Params();
  EXPECT_FLOAT_EQ(p[1], 0.75f);
  EXPECT_FLOAT_EQ(p[4], 0.75f);
  EXPECT_FLOAT_EQ(p[5], 1.0f);
  EXPECT_NEAR(m.windowWidth_, 0.2f, 1e-6);
  EXPECT_NEAR(m.windowHeight_, 0.2f, 1e-6);
  EXPECT_NEAR(m.windowWidthLessBlend_, -0.8f, 1e-6);
  EXPECT_NEAR(p[9], 0.85f, 1e-6);
  EXPECT_NEAR(p[10], 0.85f, 1e-6);
  m.SetMainRect(glm::vec4(0, 1, 1, 0));
  EXPECT_EQ(p[17], 1.0f);
  m.SetDisableState(true);
  EXPECT_EQ(p[0], 1.0f);
  m.SetDisableState(false);
  EXPECT_EQ(p[0], 0.0f);

  CircleViewPortFilter circle;
  circle.SetDisableState(true);
  EXPECT_EQ(circle.Params()[0], 1.0f);
  DoubleWatchFilter dw;
  dw.SetXOffset(0.25f);
  // Slot 0 is the horizontal offset here, whereas in the two filters above it is the disable
  // switch.
  EXPECT_EQ(dw.Params()[0], 0.25f);
}

}  // namespace
}  // namespace wrex::frender
