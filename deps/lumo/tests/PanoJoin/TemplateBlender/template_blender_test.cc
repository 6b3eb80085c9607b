/*
 * Checks the templates that the blenders build from lens offset strings (panorama-to-fisheye maps,
 * seam alphas, fisheye masks and gain maps) against numbers worked out by hand. The usual path is
 * to set size, flags and types on a new blender, call init with an offset for a chosen lens type
 * and then read the member matrices directly. Settings that shape a template have to come before
 * init, while some calc methods also read a flag at the time they are called. Two marks stand for
 * "not seen": (0, 0) in fisheye2SphereMap and (-1, -1) in the grids of calcSphere2FisheyeMap.
 * Several loops count what they compared, so that a template full of such marks cannot pass
 * unnoticed.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "TemplateBlender.h"
#include "TemplateBlenderBGR.h"
#include "TemplateBlenderNV12.h"
#include "TemplateBlenderYUV420P.h"
#include "global_config.h"
#include "default_offset.h"
#include "lens_table.h"
#include "legacy_offset.h"

namespace zor {
namespace stitcher {
namespace {

TEST(TemplateBlenderFamily, DefaultsAndColourAdjustmentRule) {
  TemplateBlenderBGR b;
  EXPECT_EQ(b.mapWidth, 800);
  EXPECT_EQ(b.mapHeight, 400);
  EXPECT_EQ(b.blendAngle, 10.f);
  EXPECT_EQ(b.bottomBlendAngle, 2.f);
  EXPECT_EQ(b.smallestBlendAngle, 1.f);
  EXPECT_EQ(b.cubeMapSize, 256);
  EXPECT_EQ(b.blenderType, NV12_CPU);
  EXPECT_EQ(static_cast<int>(b.lensVersion), -1);

  struct {
    BLENDERTYPE type;
    bool expected;
  } cases[] = {{NV12_CPU, false}, {BGR_CPU, true}, {RAW_CPU, true}, {BGR_CUDA, false}, {YUV420P_CPU, false}};
  // One blender goes through all types, each time with adjustment requested. The CUDA case follows
  // two that switch it on, so it also shows that the earlier true does not stay behind.
  for (const auto& c : cases) {
    b.setBlenderType(c.type);
    b.setColorAdjustment(true);
    EXPECT_EQ(b.colorAdjustment, c.expected) << c.type;
  }
}

// Cancelling twice leaves the same state as cancelling once, and later calls do not clear it. The
// fill of 7 shows that the refused blend wrote nothing. The mask call on a blender without an
// offset must leave the list empty.
TEST(TemplateBlenderFamily, CancelStaysAndUnsupportedSlotsTouchNothing) {
  TemplateBlenderNV12 b;
  b.cancelBlend();
  b.cancelBlend();
  EXPECT_EQ(b.cancelState.load(), -1);
  // A cancelled blender draws nothing and says so.
  cv::Mat out(2, 2, CV_8UC1, cv::Scalar(7));
  EXPECT_EQ(b.blendImage(out, out), -1);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 7);
  std::vector<cv::Mat> masks;
  b.calcFisheyeMaskv(masks, 8, 8, 0.f, -1.f);
  EXPECT_TRUE(masks.empty());
}

// The first and last rows lie exactly on the poles, so row r of n is r * 180 / (n - 1) degrees
// from +Z. Two rows are therefore both poles, and three rows put the equator in the middle.
// Columns do not repeat the start: with four of them each step is 90 degrees.
TEST(TemplateMaps, SphereMapPolesAndAzimuth) {
  cv::Mat m(2, 4, CV_32FC3);
  TemplateBlenderImpl::getSphereMap(m);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(m.at<cv::Vec3f>(0, c)[2], 1.f, 1e-6);
    EXPECT_NEAR(m.at<cv::Vec3f>(1, c)[2], -1.f, 1e-6);
    EXPECT_NEAR(m.at<cv::Vec3f>(1, c)[0], 0.f, 1e-6);
  }
  cv::Mat eq(3, 4, CV_32FC3);
  TemplateBlenderImpl::getSphereMap(eq);
  // Column 0 looks along +X, column 1 along -Y (azimuth falls to the right), column 2 along -X.
  EXPECT_NEAR(eq.at<cv::Vec3f>(1, 0)[0], 1.f, 1e-6);
  EXPECT_NEAR(eq.at<cv::Vec3f>(1, 1)[1], -1.f, 1e-6);
  EXPECT_NEAR(eq.at<cv::Vec3f>(1, 2)[0], -1.f, 1e-6);
}

// Lens k contributes bit k when its alpha is above 0, so 0.3 and 0.7 give 1 + 2 = 3. Zero and
// negative alphas set no bit.
TEST(TemplateMaps, GetAlphaIndexSetsTheBitsOfPositiveAlphas) {
  struct {
    float a0, a1;
    int expected;
  } cases[] = {{0.f, 0.3f, 2}, {0.f, 0.f, 0}, {0.3f, 0.7f, 3}, {0.f, -1.f, 0}, {1.f, 0.f, 1}};
  for (const auto& c : cases) {
    std::vector<cv::Mat> alphas{cv::Mat(1, 1, CV_32F, cv::Scalar(c.a0)), cv::Mat(1, 1, CV_32F, cv::Scalar(c.a1))};
    cv::Mat mask;
    TemplateBlenderImpl::getAlphaIndex(alphas, mask);
    EXPECT_EQ(mask.at<uint8_t>(0, 0), c.expected) << c.a0 << " " << c.a1;
  }
}

class InitializedBlender : public ::testing::Test {
 protected:
  static lumo::aError initWith(TemplateBlenderImpl& b, const std::string& offset, int w = 200, int h = 100) {
    b.setMapSize(w, h);
    return b.init(offset);
  }
};

TEST_F(InitializedBlender, InitCodes) {
  TemplateBlenderBGR b;
  // One lens, garbage, nothing: invalid parameters.
  EXPECT_EQ(initWith(b, "1_450.000_500.000_500.000_0.000_0.000_0.000_1000_1000_3113").code, -10);
  EXPECT_TRUE(b.sphereMap.empty());
  EXPECT_EQ(initWith(b, "not an offset").code, -10);
  // Lens centres off the image (1e30 overflowed the masks' pixel positions) are no offset.
  std::string far = backToBack(27);
  // Replaces the first match only. The underscores on both sides are part of the nine characters
  // and are put back, so the number of fields stays the same and just the value is out of range.
  far.replace(far.find("_500.000_"), 9, "_1e30_");
  EXPECT_EQ(initWith(b, far).code, -10) << far;
  const lumo::aError ok = initWith(b, backToBack(41));
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.module, "lumo");
  EXPECT_TRUE(ok.message.empty());
  EXPECT_EQ(b.sphereMap.size(), cv::Size(200, 100));
  // A rejected string after a success is still rejected; the earlier templates stay.
  EXPECT_EQ(initWith(b, "2_1_2").code, -10);
  EXPECT_EQ(b.sphereMap.size(), cv::Size(200, 100));
}

TEST_F(InitializedBlender, ExceptionReportsThroughTheHook) {
  std::string reported;
  int calls = 0;
  // The hook is global and captures two locals by reference, so it has to be reset before this
  // test ends; a later call would write to variables that no longer exist. Between setting and
  // resetting there are only EXPECTs, which do not return early.
  lumo::GlobalConfig::error_msg_retrive_func_ = [&](const std::string& text) {
    reported = text;
    ++calls;
  };
  TemplateBlenderBGR b;
  // A width of -8 makes the allocation throw inside init. The exception must not reach the caller
  // but come back as code -4, unlike the -10 for a bad offset.
  EXPECT_EQ(initWith(b, backToBack(41), -8, 100).code, -4);
  lumo::GlobalConfig::error_msg_retrive_func_ = nullptr;
  EXPECT_EQ(calls, 1);
  // rfind with position 0 can match at the start only, so this tests for a prefix.
  EXPECT_EQ(reported.rfind("exceptionMsg: ", 0), 0u);
  EXPECT_NE(reported.find("mapWidth: -8 mapHeight: 100"), std::string::npos);
  TemplateBlenderBGR quiet;
  // With no hook set the result is the same code; the report is optional.
  EXPECT_EQ(initWith(quiet, backToBack(41), -8, 100).code, -4);
}

TEST_F(InitializedBlender, FlagsAndSideBySideUnitAlpha) {
  struct {
    int lensType;
    bool standUp;
    PANOTYPE pano;
    bool twoAlphas;
  } cases[] = {{59, false, PANOTYPE_PANORAMA, true},
               {33, false, PANOTYPE_PANORAMA, true},
               {59, true, PANOTYPE_PANORAMA, false},
               {41, false, PANOTYPE_SIDE_BY_SIDE, false}};
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    // Both settings are read by init. The stand-up flag takes the second alpha away from type 59,
    // which has two without it.
    b.TARNVOStandUpFlag = c.standUp;
    b.setPanoType(c.pano);
    ASSERT_EQ(initWith(b, backToBack(c.lensType)).code, 0);
    EXPECT_EQ(b.twoAlphaFlag, c.twoAlphas) << c.lensType;
    EXPECT_EQ(b.sphereAlphas.size(), c.twoAlphas ? 2u : 1u);
    // Each sphere alpha has its own index map, so the two lists must have the same length.
    EXPECT_EQ(b.alphaIndexMaps.size(), b.sphereAlphas.size());
    // The unit alpha exists for the side-by-side output only.
    EXPECT_EQ(b.unitAlpha.empty(), c.pano == PANOTYPE_PANORAMA);
  }
}

TEST_F(InitializedBlender, PanoTypeDecidesWhichLensTurns) {
  // Lenses with the same pose: the turned lens's block is the other's shifted by half a turn.
  const std::string same = backToBack(41);
  for (PANOTYPE pano : {PANOTYPE_PANORAMA, PANOTYPE_SIDE_BY_SIDE}) {
    TemplateBlenderBGR b;
    b.setPanoType(pano);
    ASSERT_EQ(initWith(b, same).code, 0);
    // Panorama output turns lens 0, side-by-side output turns lens 1. The block of the turned lens
    // is taken first so that one set of checks serves both.
    const cv::Mat turned = b.fisheye2SphereMap(b.lensRects[pano == PANOTYPE_PANORAMA ? 0 : 1]);
    const cv::Mat plain = b.fisheye2SphereMap(b.lensRects[pano == PANOTYPE_PANORAMA ? 1 : 0]);
    int compared = 0;
    for (int r = 5; r < 95; r += 10) {
      for (int c = 0; c < 200; c += 7) {
        const cv::Vec2f t = turned.at<cv::Vec2f>(r, c);
        // Half a turn is 100 of the 200 columns, and the modulo carries the shift across the right
        // edge: column 150 is compared with column 50.
        const cv::Vec2f p = plain.at<cv::Vec2f>(r, (c + 100) % 200);
        // Skipped only when neither lens sees the direction. If just one of them has the mark, the
        // comparison below runs and fails, as it should.
        if (t == cv::Vec2f(0, 0) && p == cv::Vec2f(0, 0)) continue;
        // Positions are fractions of the whole frame: lens 1 sits half a frame to the right.
        EXPECT_NEAR(t[0] + (pano == PANOTYPE_PANORAMA ? 0.5f : -0.5f), p[0], 1e-4) << r << " " << c;
        EXPECT_NEAR(t[1], p[1], 1e-4) << r << " " << c;
        ++compared;
      }
    }
    // Ensures that enough directions were really compared and not skipped as unseen.
    EXPECT_GT(compared, 100);
  }
}

// For a version 2 offset init still succeeds, but it leaves the whole lens map at zero. The alphas
// do not depend on that map and are built at full map size as usual.
TEST_F(InitializedBlender, VersionTwoOffsetsLeaveTheLensBlocksEmpty) {
  TemplateBlenderBGR b;
  ASSERT_EQ(initWith(b, DefaultOffset::kV2).code, 0);
  EXPECT_EQ(b.offsetVersion, 2);
  EXPECT_EQ(cv::countNonZero(b.fisheye2SphereMap.reshape(1)), 0);
  EXPECT_EQ(b.leftAlpha.size(), cv::Size(200, 100));
  EXPECT_GT(cv::countNonZero(b.leftAlpha), 0);
}

TEST_F(InitializedBlender, LensVersionFiveAndSplitArrangementRewriteTheMaps) {
  TemplateBlenderBGR plain, flipped, split;
  ASSERT_EQ(initWith(plain, backToBack(41, 12)).code, 0);
  ASSERT_EQ(initWith(flipped, backToBack(41, 5)).code, 0);
  split.setFisheyeArrangement(FISHEYEARRANGEMENT_SPLIT);
  ASSERT_EQ(initWith(split, backToBack(41, 12)).code, 0);
  // Confirms that the version number in the offset string reached the blender; the mirrored map
  // below depends on it.
  ASSERT_EQ(flipped.lensVersion, 5);
  int seen = 0;
  for (int lens = 0; lens < 2; ++lens) {
    for (int r = 0; r < 100; r += 3) {
      for (int c = 0; c < 200; c += 3) {
        const cv::Vec2f p = plain.fisheye2SphereMap(plain.lensRects[lens]).at<cv::Vec2f>(r, c);
        const cv::Vec2f f = flipped.fisheye2SphereMap(flipped.lensRects[lens]).at<cv::Vec2f>(r, c);
        const cv::Vec2f s = split.fisheye2SphereMap(split.lensRects[lens]).at<cv::Vec2f>(r, c);
        // Version 5 mirrors lens 0 inside its half of the frame: 0.1 becomes 0.4. The formula also
        // holds for unseen pixels, whose x turns from 0 into 0.5, so in such a map x = 0 no longer
        // marks them. Lens 1 is unchanged.
        EXPECT_FLOAT_EQ(f[0], lens == 0 ? 0.5f - p[0] : p[0]);
        EXPECT_FLOAT_EQ(f[1], p[1]);
        // With split images a position is a fraction of the lens's own image: 0.1 becomes 0.2 for
        // lens 0, and 0.75 becomes 2 * 0.25 = 0.5 for lens 1. Unseen pixels stay 0; without that
        // case lens 1 would turn them into -1.
        const float expected = p[0] > 0 ? (lens == 0 ? 2 * p[0] : 2 * (p[0] - 0.5f)) : p[0];
        EXPECT_FLOAT_EQ(s[0], expected);
        seen += p[0] > 0;
      }
    }
  }
  // Both formulas are met trivially by many unseen pixels, so a good number of seen ones is
  // required.
  EXPECT_GT(seen, 1000);
}

TEST_F(InitializedBlender, WideLensTypeWidensTheFieldOfViewLimit) {
  // Type 39 maps 1.05 times its field of view; the same lens geometry of another type stops at its own.
  TemplateBlenderBGR wide;
  // Row 50 of 100 lies next to the equator, where a lens covers a share of the columns equal to
  // its field of view over 360. With 200 degrees that would be 200 * 200 * 1.05 / 360 = 116.7
  // columns, accepted from 115 to 118.
  ASSERT_EQ(initWith(wide, backToBack(39)).code, 0);
  const float fov = static_cast<float>(getLensFov(39));
  ASSERT_GT(fov, 0.f);
  // Count panorama pixels each lens sees: more than fov/360 of the sphere's columns at the equator.
  const cv::Mat lens0 = wide.fisheye2SphereMap(wide.lensRects[0]);
  int seen = 0;
  for (int c = 0; c < 200; ++c) seen += lens0.at<cv::Vec2f>(50, c) != cv::Vec2f(0, 0);
  EXPECT_GE(seen, static_cast<int>(std::floor(200 * fov * 1.05f / 360.f)) - 1);
  EXPECT_LE(seen, static_cast<int>(std::ceil(200 * fov * 1.05f / 360.f)) + 1);
}

// Goes from a lens grid point to its panorama pixel and from there back through fisheye2SphereMap.
// Arriving near the starting point shows that the two maps are inverse to each other.
TEST_F(InitializedBlender, GridMapRoundTripsThroughTheLensMap) {
  TemplateBlenderBGR b;
  ASSERT_EQ(initWith(b, backToBack(41), 800, 400).code, 0);
  for (int lens = 0; lens < 2; ++lens) {
    cv::Mat grid;
    b.calcSphere2FisheyeMap(grid, -1, 64, 64, lens);
    ASSERT_EQ(grid.size(), cv::Size(64, 64));
    const cv::Mat block = b.fisheye2SphereMap(b.lensRects[lens]);
    // imageWidths holds the width of the whole frame for either lens, so half of it is the part
    // that belongs to one lens.
    const int half = b.imageWidths[lens] / 2;
    int inside = 0;
    for (int t = 0; t < 64; t += 3) {
      for (int w = 0; w < 64; w += 3) {
        const cv::Vec2f uv = grid.at<cv::Vec2f>(t, w);
        // Grid points outside the lens's view hold the mark and have no panorama pixel to go back
        // from.
        if (uv == cv::Vec2f(-1, -1)) continue;
        ++inside;
        // Each lens gets a range of columns without a jump in it: lens 1 from 0 to 800, lens 0
        // from 400 to 1200, past the right edge. Neighbouring grid points can then be interpolated
        // without crossing the wrap.
        if (lens == 1) {
          EXPECT_GT(uv[0], 0.f);
          EXPECT_LE(uv[0], 800.f);
        } else {
          EXPECT_GE(uv[0], 400.f);
          EXPECT_LT(uv[0], 1200.f);
        }
        // Brings columns past the right edge back into the map, so 1100 reads column 300. It also
        // catches a value that rounds up to 800.
        const int u = static_cast<int>(std::lround(uv[0])) % 800;
        const int v = static_cast<int>(std::lround(uv[1]));
        const cv::Vec2f back = block.at<cv::Vec2f>(v, u);
        // The grid spans the lens's half of the frame.
        const float px = static_cast<float>(w) * half / 64 + (lens == 1 ? half : 0);
        const float py = static_cast<float>(t) * b.imageHeights[lens] / 64;
        // One panorama pixel is about 2.25 source pixels at this size.
        EXPECT_NEAR(back[0] * b.imageWidths[lens], px, 6.f) << lens << " " << t << " " << w;
        EXPECT_NEAR(back[1] * b.imageHeights[lens], py, 6.f) << lens << " " << t << " " << w;
      }
    }
    EXPECT_GT(inside, 50) << lens;
  }
}

TEST_F(InitializedBlender, GridPointOnTheLensCentreLooksAlongTheAxis) {
  // The 64 x 64 grid over each 1000 x 1000 lens image has point (32, 32) on
  // the circle centre. For these types the root finder gives that point's
  // field angle a hair below 0 (about -1e-14 degrees).
  for (int type : {29, 42, 51, 77}) {
    SCOPED_TRACE(type);
    TemplateBlenderBGR b;
    ASSERT_EQ(initWith(b, backToBack(type), 800, 400).code, 0);
    for (int lens = 0; lens < 2; ++lens) {
      cv::Mat grid;
      b.calcSphere2FisheyeMap(grid, -1, 64, 64, lens);
      const cv::Vec2f centre = grid.at<cv::Vec2f>(32, 32);
      // A field angle just below 0 is still the axis. Were it rejected as out of range, the centre
      // point would hold the mark although all its neighbours are valid.
      ASSERT_NE(centre, cv::Vec2f(-1, -1)) << lens;
      // The axis lies between the directions of its neighbours on the grid.
      const cv::Vec2f left = grid.at<cv::Vec2f>(32, 31), right = grid.at<cv::Vec2f>(32, 33);
      ASSERT_NE(left, cv::Vec2f(-1, -1));
      ASSERT_NE(right, cv::Vec2f(-1, -1));
      // Only the row is compared. It should lie midway between those of the left and right
      // neighbours, to within one panorama pixel.
      EXPECT_NEAR(centre[1], (left[1] + right[1]) / 2, 1.f) << lens;
    }
  }
}

// The left alpha falls from 1 to 0 across a band centred 90 degrees from +X. With the default band
// of 10 degrees, column 176 lies 88 degrees away and gets (95 - 88) / 10 = 0.7. Near the downward
// pole the lens type decides the width: 89 degrees gives 0.6 with the full band, 0.9997 when the
// band has shrunk to about 2 degrees, and 1 with a hard seam.
TEST(BlendAlphas, SeamRampAtTheEquatorAndTowardsThePole) {
  // 720 x 361: rows are half a degree apart, row 180 is the equator, column c lies c/2 degrees from +X there.
  struct {
    int lensType;
    int row, col;
    float expected;
  } cases[] = {
      {13, 180, 170, 1.f},     {13, 180, 180, 0.5f},   {13, 180, 190, 0.f},     {13, 180, 176, 0.7f},
      // Row 358 lies 1 degree above the downward pole: 89 and 91 degrees from the axis.
      {13, 358, 0, 0.9997f},   {13, 358, 360, 0.0003f}, {0, 358, 0, 0.6f},       {0, 358, 360, 0.4f},
      {16, 358, 0, 1.f},       {16, 358, 360, 0.f},     {13, 0, 0, -1.f /*row 0 = row 1*/},
  };
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    b.setMapSize(720, 361);
    // A case with type 0 is built with lens type 3, one that keeps the full band down to the pole.
    ASSERT_EQ(b.init(backToBack(c.lensType == 0 ? 3 : c.lensType)).code, 0);
    // A negative expectation selects another check. On a pole all columns look the same way, so
    // init fills the first and last rows with copies of their neighbours.
    if (c.expected < 0) {
      EXPECT_EQ(cv::norm(b.leftAlpha.row(0), b.leftAlpha.row(1), cv::NORM_INF), 0.0);
      EXPECT_EQ(cv::norm(b.leftAlpha.row(360), b.leftAlpha.row(359), cv::NORM_INF), 0.0);
      continue;
    }
    EXPECT_NEAR(b.leftAlpha.at<float>(c.row, c.col), c.expected, 2e-3) << c.lensType << " " << c.row << " " << c.col;
    // The two lenses have to share each pixel completely; a sum other than 1 would show as a
    // darker or brighter seam.
    EXPECT_NEAR(b.leftAlpha.at<float>(c.row, c.col) + b.rightAlpha.at<float>(c.row, c.col), 1.f, 1e-6);
  }
}

TEST(BlendAlphas, CameraModelBands) {
  // Bottom cap: a near-hard seam within 10 degrees of the downward pole, also where the drone mount
  // keeps the full band elsewhere.
  for (int type : {42, 13}) {
    TemplateBlenderBGR b;
    b.setMapSize(720, 361);
    b.setDroneFlag(true);
    // The checked point is 0.25 degrees on the lens 0 side of the seam. In a band of 2 degrees
    // that gives 0.5 + 0.25 / 2 = 0.625, in the full band 0.5 + 0.25 / 10 = 0.525. Type 13 has the
    // narrow band near this pole in the test above; with the drone flag set it keeps the full one.
    ASSERT_EQ(b.init(backToBack(type)).code, 0);
    // Row 357 (178.5 degrees down), column 161: 89.75 degrees from the seam axis.
    EXPECT_NEAR(b.leftAlpha.at<float>(357, 161), type == 42 ? 0.625f : 0.525f, 3e-3) << type;
    // The equator keeps the full band.
    EXPECT_NEAR(b.leftAlpha.at<float>(180, 176), 0.7f, 1e-3) << type;
  }
  // Cold shoe state 2 cuts only the Y < 0 half (columns 1..359) below Z = -0.5.
  for (int state : {2, 3, 4}) {
    TemplateBlenderBGR shoe;
    shoe.setMapSize(720, 361);
    // State 2 cuts one side, state 3 the opposite side, and state 4 leaves the alphas exactly as
    // they are without a flag. It has to be set before init, which computes the alphas.
    shoe.TARNYUL2ColdShoeFlag = state;
    ASSERT_EQ(shoe.init(backToBack(13)).code, 0);
    TemplateBlenderBGR plain;
    plain.setMapSize(720, 361);
    ASSERT_EQ(plain.init(backToBack(13)).code, 0);
    // Row 300: 150 degrees down (Z = -0.87); column 179 (89.5 deg, Y < 0) and 541 (89.5 deg, Y > 0).
    const float cutSide = shoe.leftAlpha.at<float>(300, state == 3 ? 541 : 179);
    // Columns 179 and 541 mirror each other (720 - 179 = 541) and lie equally far from the seam,
    // so one value of the plain blender serves as the reference for either side.
    const float keptSide = shoe.leftAlpha.at<float>(300, state == 3 ? 179 : 541);
    const float before = plain.leftAlpha.at<float>(300, 179);
    if (state == 4) {
      EXPECT_EQ(cv::norm(shoe.leftAlpha, plain.leftAlpha, cv::NORM_INF), 0.0);
    } else {
      // In the cut part the whole weight goes to lens 0, so the picture of lens 1 is not used
      // there. The next line shows that the plain blender does mix the lenses at this point.
      EXPECT_EQ(cutSide, 1.f) << state;
      EXPECT_LT(before, 1.f);
      EXPECT_NEAR(keptSide, before, 1e-5) << state;
    }
  }
}

TEST(FisheyeAlphas, LensCentresBelongToTheirLensAndTheRimToNone) {
  TemplateBlenderBGR b;
  // Asks init to build the fisheye alphas too, so it must be set before the call.
  b.blendUsingFisheyeAlpha = true;
  b.setMapSize(400, 200);
  ASSERT_EQ(b.init(backToBack(41)).code, 0);
  ASSERT_EQ(b.fisheyeAlphas.size(), 2u);
  // Two 800 x 800 grids, one per lens, one above the other. The one for lens 0 is at the top,
  // which is the part cut out at the end of this test.
  ASSERT_EQ(b.fisheyeMapStore.size(), cv::Size(800, 1600));
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Mat& a = b.fisheyeAlphas[lens];
    ASSERT_EQ(a.size(), cv::Size(800, 800));
    // Each grid spans one lens's half of the frame; the circle centre sits in its middle.
    EXPECT_NEAR(a.at<float>(400, 400), 1.f, 1e-5) << lens;
    // The corner of the square lies outside the lens circle and must have no weight.
    EXPECT_EQ(a.at<float>(0, 0), 0.f) << lens;
    double lo, hi;
    cv::minMaxLoc(a, &lo, &hi);
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, 1.0 + 1e-6);
  }
  ASSERT_EQ(b.fisheyeAlphaIndex.size(), cv::Size(400, 200));
  // No panorama pixel may be left without a lens, or the blend would have nothing to draw there.
  EXPECT_EQ(cv::countNonZero(b.fisheyeAlphaIndex == 0), 0);
  // The fisheye alpha of a pixel follows the panorama alpha of the direction it sees.
  cv::Mat again;
  // Repeats the conversion for lens 0 from the panorama alpha and its grid. The result has to
  // match exactly, which shows that init used the same two inputs.
  b.convertAlphaSphere2Fisheye(b.leftAlpha, b.fisheyeMapStore(cv::Rect(0, 0, 800, 800)), again, 800, 800);
  EXPECT_EQ(cv::norm(again, b.fisheyeAlphas[0], cv::NORM_INF), 0.0);
}

TEST(FisheyeAlphas, MapLookupMarksAndUnwraps) {
  cv::Mat map(2, 2, CV_32FC2);
  map.at<cv::Vec2f>(0, 0) = {10, 1};
  map.at<cv::Vec2f>(0, 1) = {390, 1};
  map.at<cv::Vec2f>(1, 0) = {-1, -1};
  map.at<cv::Vec2f>(1, 1) = {-1, -1};
  // In order: the mark for unseen entries, the length after which a coordinate repeats, and the
  // difference above which two corners are taken to lie on opposite sides of the wrap. Columns 10
  // and 390 differ by more than 200, so 10 is raised to 410.
  const cv::Vec2f inv(-1, -1), period(400, 200), thr(200, 100);
  // Halfway across the wrap seam: 390 and 410 average to 400, not 200.
  const cv::Vec2f mid = TemplateBlenderImpl::bilinearMapLookup(map, {0.5f, 0.f}, inv, period, thr, false, false, true,
                                                               true, {0, 0});
  // Without the unwrapping, the midpoint would be column 200, on the far side of the panorama.
  EXPECT_NEAR(mid[0], 400.f, 1e-4);
  // Invalid corners carry no weight (the valid one was raised by a period against its neighbour);
  // all invalid gives the mark.
  const cv::Vec2f low = TemplateBlenderImpl::bilinearMapLookup(map, {0.f, 0.5f}, inv, period, thr, false, false, true,
                                                               true, {0, 0});
  // The remaining weights are scaled up to a full 1. Otherwise the single valid corner, with its
  // weight of one half, would be pulled halfway towards the mark.
  EXPECT_NEAR(low[0], 410.f, 1e-4);
  const cv::Vec2f none = TemplateBlenderImpl::bilinearMapLookup(map, {0.f, 1.f}, inv, period, thr, false, false, true,
                                                                true, {0, 0});
  EXPECT_EQ(none, inv);
  // Positions outside the map give the mark too; they are not clamped to the edge.
  EXPECT_EQ(TemplateBlenderImpl::bilinearMapLookup(map, {-0.5f, 0.f}, inv, period, thr, false, false, true, true, {0, 0}),
            inv);
}

TEST(LuminanceMaps, GainCurvesByCameraModel) {
  struct {
    int lensType;
    bool boost;
    float rimGain;  // curve entry 100, lens 0
  } cases[] = {{39, false, 1.0861704f}, {39, true, 1.0861704f + 0.1f}, {52, false, 1.0859392f}, {52, true, 1.1859392f}};
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    // No map size is set here, because the gain map gets its size from the call below.
    ASSERT_EQ(b.init(backToBack(c.lensType)).code, 0);
    cv::Mat gains;
    b.calcFisheyeLuminaceCompensateAlpha(gains, 200, 100, c.boost);
    // Side-by-side frame: 100 x 200, one 100 x 100 view per lens, circles of radius 45 at (50, 50).
    ASSERT_EQ(gains.size(), cv::Size(200, 100)) << c.lensType;
    // Column 5 of the centre row lies exactly on the circle (index 100).
    EXPECT_EQ(gains.at<float>(50, 50), 1.f);
    // The boost adds 0.1 to the curve's value at the rim, while the centre of the lens stays at 1
    // either way.
    EXPECT_NEAR(gains.at<float>(50, 5), c.rimGain, 1e-5) << c.lensType << " " << c.boost;
    EXPECT_EQ(gains.at<float>(0, 0), 1.f);  // beyond 1.01 radii
    double lo, hi;
    cv::minMaxLoc(gains, &lo, &hi);
    EXPECT_GE(lo, 1.0);
    EXPECT_LE(hi, 1.5);
    // Lens 1's view has the same geometry; its rim gain is its own curve's.
    EXPECT_GT(gains.at<float>(50, 195), 1.f);
  }
  TemplateBlenderBGR other;
  ASSERT_EQ(other.init(backToBack(41)).code, 0);
  cv::Mat untouched(3, 3, CV_32F, cv::Scalar(7));
  // A type without a curve leaves the caller's matrix as it was, with its size and fill, so the
  // caller must not take the output for a gain map without checking.
  other.calcFisheyeLuminaceCompensateAlpha(untouched, 200, 100, false);
  EXPECT_EQ(untouched.at<float>(1, 1), 7.f);
}

// For this type init prepares the compensation in colorAdjustAlpha, and the first call for a gain
// map uses it up: afterwards channel 0 is exactly 1 everywhere. A second call on the same blender
// therefore returns a map of ones. Whoever needs the gains again has to keep the first result.
TEST(LuminanceMaps, CompensationModelIsConsumed) {
  TemplateBlenderBGR b;
  ASSERT_EQ(b.init(backToBack(27)).code, 0);
  ASSERT_FALSE(b.colorAdjustAlpha.empty());
  ASSERT_EQ(b.fisheyeMapStore.size(), cv::Size(200, 400));
  cv::Mat first, second;
  b.calcFisheyeLuminaceCompensateAlpha(first, 200, 100, false);
  ASSERT_EQ(first.size(), cv::Size(200, 100));
  cv::Mat ones;
  cv::extractChannel(b.colorAdjustAlpha, ones, 0);
  EXPECT_EQ(cv::countNonZero(ones != 1.f), 0);
  b.calcFisheyeLuminaceCompensateAlpha(second, 200, 100, false);
  EXPECT_NEAR(cv::norm(second, cv::Mat(second.size(), CV_32F, cv::Scalar(1.f)), cv::NORM_INF), 0.0, 1e-6);
}

// Sum of the mask's weights; a pixel on a soft edge counts with its fraction.
double maskArea(const cv::Mat& m) { return cv::sum(m)[0]; }

TEST(FisheyeMasks, RecipesByCameraModel) {
  struct {
    int lensType;
    bool police;
    cv::Size size;
  } cases[] = {{39, false, {800, 800}}, {43, false, {800, 800}}, {41, false, {800, 800}}, {33, false, {800, 800}},
               {33, true, {800, 800}},  {71, false, {800, 800}}, {86, false, {800, 800}}};
  for (const auto& c : cases) {
    TemplateBlenderBGR b;
    // Makes init fill fisheyeMasks, so it comes before the call, as does the police flag, which is
    // tried on and off for type 33.
    b.blendUsingFisheyeMask = true;
    b.setPoliceCamFlag(c.police);
    ASSERT_EQ(b.init(backToBack(c.lensType)).code, 0);
    ASSERT_EQ(b.fisheyeMasks.size(), 2u) << c.lensType;
    for (const cv::Mat& m : b.fisheyeMasks) {
      ASSERT_EQ(m.size(), c.size) << c.lensType;
      ASSERT_EQ(m.type(), CV_32FC1);
      EXPECT_EQ(m.at<float>(400, 400), 1.f) << c.lensType;  // deep inside the circle
      EXPECT_EQ(m.at<float>(0, 0), 0.f) << c.lensType;      // never reached by the circle
      double lo, hi;
      cv::minMaxLoc(m, &lo, &hi);
      EXPECT_GE(lo, 0.0);
      EXPECT_LE(hi, 1.0);
    }
  }
  // A type without a recipe leaves the list alone.
  TemplateBlenderBGR none;
  ASSERT_EQ(none.init(backToBack(13)).code, 0);
  std::vector<cv::Mat> masks{cv::Mat(2, 2, CV_8UC1, cv::Scalar(9))};
  // With no recipe for the type, the list keeps even its single 8-bit entry; it is neither cleared
  // nor resized.
  none.calcFisheyeMaskv(masks, 800, 800, 0.f, -1.f);
  ASSERT_EQ(masks.size(), 1u);
  EXPECT_EQ(masks[0].at<uint8_t>(0, 0), 9);
}

TEST(FisheyeMasks, ProtectorShrinkColdShoeAndBottomClipHeight) {
  TemplateBlenderBGR b;
  ASSERT_EQ(b.init(backToBack(41)).code, 0);
  std::vector<cv::Mat> full, shrunk;
  b.calcFisheyeMaskv(full, 400, 400, 0.f, -1.f);
  // Only the fourth argument differs from the call above, and raising it from 0 to 1 makes the
  // visible area smaller.
  b.calcFisheyeMaskv(shrunk, 400, 400, 1.f, -1.f);
  EXPECT_LT(maskArea(shrunk[0]), maskArea(full[0]));
  // Cold shoe 2 clips the upper halves only, 3 the lower halves only.
  for (int state : {2, 3}) {
    // The mask method reads the flag on each call, so it may change after init. The seam alphas
    // differ in this: they are computed by init and need the flag earlier.
    b.TARNYUL2ColdShoeFlag = state;
    std::vector<cv::Mat> shoe;
    b.calcFisheyeMaskv(shoe, 400, 400, 0.f, -1.f);
    for (int k = 0; k < 2; ++k) {
      // Rows 195 to 204 around the centre line are left out of both halves, since the edge of the
      // clip may reach a little across it.
      const cv::Mat upper = cv::abs(shoe[k].rowRange(0, 195) - full[k].rowRange(0, 195));
      const cv::Mat lower = cv::abs(shoe[k].rowRange(205, 400) - full[k].rowRange(205, 400));
      EXPECT_GT(cv::sum(state == 2 ? upper : lower)[0], 1.0) << state << " " << k;
      // Exactly 0: the half that is not clipped must equal the unclipped mask bit for bit.
      EXPECT_EQ(cv::sum(state == 2 ? lower : upper)[0], 0.0) << state << " " << k;
    }
  }
  // Bottom-clipped recipes follow the frame's aspect: 1000-pixel halves, 800 rows.
  TemplateBlenderBGR police;
  police.setPoliceCamFlag(true);
  // Each lens image is 1000 x 800. The mask is asked for at 800 x 800 but comes out 800 wide and
  // 800 * 800 / 1000 = 640 high, so callers have to read its size from the result.
  ASSERT_EQ(police.init(legacyOffset(33, 12, {0, 0, 0}, {0, 0, 0}, 1000, 800)).code, 0);
  std::vector<cv::Mat> m;
  police.calcFisheyeMaskv(m, 800, 800, 0.f, -1.f);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].size(), cv::Size(800, 640));
}

// The expected rows can be followed by hand. In the last case the yaws 20 and 150 have their
// middle at 85 degrees, and the matrix is a turn by 85 about Z: cos 85 = 0.08716, sin 85 =
// 0.99619. The first two cases have the same angles but different lens types: the second row of
// type 71 is the third of type 39, and its third row is the second of type 39 negated.
TEST(ImuRotation, WorkedExamples) {
  struct {
    int lensType;
    LensAngles a0, a1;  // yaw, pitch, roll
    float rows[9];
  } cases[] = {
      {39, {1, 0, 0}, {181, 0, 0}, {0.99985f, -0.01745f, 0, -0.01745f, -0.99985f, 0, 0, 0, -1}},
      {71, {1, 0, 0}, {181, 0, 0}, {0.99985f, -0.01745f, 0, 0, 0, -1, 0.01745f, 0.99985f, 0}},
      {39, {20, 0, 0}, {150, 0, 0}, {0.08716f, -0.99619f, 0, 0.99619f, 0.08716f, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    cv::Mat r;
    TemplateBlender::getRotationFromIMUToBody(legacyOffset(c.lensType, 12, c.a0, c.a1), r);
    ASSERT_EQ(r.size(), cv::Size(3, 3)) << c.lensType;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.at<float>(i / 3, i % 3), c.rows[i], 1e-4) << c.lensType << " " << i;
    // A rotation times its transpose is the identity; this catches a scaled or skewed matrix.
    EXPECT_NEAR(cv::norm(r * r.t(), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0.0, 1e-5);
  }
}

TEST(ImuRotation, LeavesTheMatrixAloneWhenNoneApplies) {
  const cv::Mat given = (cv::Mat_<float>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 9);
  const std::string offsets[] = {
      legacyOffset(39, 12, {0, 0, 0}, {30, 0, 0}),  legacyOffset(39, 12, {0, 0, 90}, {30, 0, 0}),
      legacyOffset(39, 12, {0, 0, 180}, {3, 0, 0}), legacyOffset(27, 12, {20, 0, 0}, {150, 0, 0}),
      "not an offset",                              "1_450.000_500.000_500.000_5.000_0.000_0.000_1000_1000_3111",
  };
  // Each offset is tried with an empty matrix, which must stay empty, and with a filled one, which
  // must keep its numbers. A caller can therefore set a default first and tell by emptiness
  // whether a rotation was found.
  for (const auto& o : offsets) {
    cv::Mat empty;
    TemplateBlenderImpl::getRotationFromIMUToBody(o, empty);
    EXPECT_TRUE(empty.empty()) << o;
    cv::Mat kept = given.clone();
    TemplateBlenderImpl::getRotationFromIMUToBody(o, kept);
    EXPECT_EQ(cv::norm(kept, given, cv::NORM_INF), 0.0) << o;
  }
  cv::Mat written = given.clone();
  const float* before = written.ptr<float>();
  TemplateBlenderImpl::getRotationFromIMUToBody(legacyOffset(39, 12, {20, 0, 0}, {150, 0, 0}), written);
  // A 3 x 3 float matrix is filled in place, so other headers that share its buffer see the new
  // rotation as well.
  EXPECT_EQ(written.ptr<float>(), before);
  EXPECT_NEAR(written.at<float>(2, 2), 1.f, 1e-5);
}

TEST(YuvLogo, PlanesAlphasAndRefusals) {
  cv::Mat gray(4, 6, CV_8UC1, cv::Scalar(128));
  cv::Mat bgra(4, 6, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  // The left three columns are fully transparent, the right three opaque, so columns 0 and 5 tell
  // whether the alpha was taken over.
  bgra(cv::Rect(0, 0, 3, 4)).setTo(cv::Scalar(10, 20, 30, 0));
  TemplateBlenderNV12 nv12;
  TemplateBlenderYUV420P yuv;
  nv12.setLogoImage(gray);
  yuv.setLogoImage(gray);
  // NV12 has two planes, luma and interleaved chroma; YUV420P has three. Each plane gets an alpha
  // of its own. For the grey logo, 128 is the value in luma and also the neutral value in chroma.
  ASSERT_EQ(nv12.logoImages.size(), 2u);
  ASSERT_EQ(yuv.logoImages.size(), 3u);
  EXPECT_EQ(nv12.logoAlphas.size(), 2u);
  EXPECT_EQ(yuv.logoAlphas.size(), 3u);
  EXPECT_EQ(nv12.logoImages[1].channels(), 2);
  EXPECT_EQ(nv12.logoImages[0].at<uint8_t>(1, 1), 128);
  EXPECT_EQ(nv12.logoImages[1].at<cv::Vec2b>(1, 1), cv::Vec2b(128, 128));
  EXPECT_EQ(yuv.logoImages[2].at<uint8_t>(1, 1), 128);
  EXPECT_EQ(cv::countNonZero(yuv.logoAlphas[0] != 255), 0);

  yuv.setLogoImage(bgra);
  // All three alphas keep the full size of the logo, those for the chroma planes included.
  for (const auto& a : yuv.logoAlphas) {
    EXPECT_EQ(a.size(), bgra.size());
    EXPECT_EQ(a.at<uint8_t>(0, 0), 0);
    EXPECT_EQ(a.at<uint8_t>(0, 5), 255);
  }
  // BGR: logo 0 only, the caller's buffer for a BGR logo, the fourth channel as alpha.
  TemplateBlenderBGR bgrBlender;
  const cv::Mat bgrLogo(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
  bgrBlender.setLogoImage(bgrLogo);
  ASSERT_EQ(bgrBlender.logoImages.size(), 1u);
  // The pixels are shared with the caller, not copied, so changing the logo afterwards would also
  // change what the blender draws.
  EXPECT_EQ(bgrBlender.logoImages[0].data, bgrLogo.data);
  EXPECT_EQ(bgrBlender.logoAlphas[0].at<uint8_t>(3, 5), 255);
  bgrBlender.setLogoImage(bgra);
  EXPECT_EQ(bgrBlender.logoAlphas[0].at<uint8_t>(0, 0), 0);
  EXPECT_EQ(bgrBlender.logoImages[0].at<cv::Vec3b>(0, 5), cv::Vec3b(10, 20, 30));
  // Two channels are neither BGR nor BGRA. The call is ignored, and the logo set before stays in
  // use.
  bgrBlender.setLogoImage(cv::Mat(2, 2, CV_8UC2));
  EXPECT_EQ(bgrBlender.logoImages[0].at<cv::Vec3b>(0, 5), cv::Vec3b(10, 20, 30));

  // This header keeps the old buffer alive, so a newly made plane could not get the same address
  // by chance and the pointer comparison below is reliable.
  const cv::Mat keptY = yuv.logoImages[0];
  yuv.setLogoImage(cv::Mat(4, 6, CV_8UC2, cv::Scalar(1, 2)));
  yuv.setLogoImage(cv::Mat());
  EXPECT_EQ(yuv.logoImages[0].data, keptY.data);
  EXPECT_EQ(yuv.logoImages.size(), 3u);
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
