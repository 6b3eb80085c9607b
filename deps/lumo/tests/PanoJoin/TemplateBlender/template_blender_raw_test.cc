// Raw development and blending of stacked dual-fisheye Bayer frames.
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "TemplateBlenderBGR.h"
#include "TemplateBlenderRaw.h"
#include "color_adjustment_raw.h"
#include "log_lines.h"
#include "raw_scene.h"

namespace zor {
namespace stitcher {
namespace {

using namespace rawscene;

// Kept in the same order as the names below; both are read with the same index.
const RAWTYPE kTypes[] = {RAW_GRBG, RAW_RGGB, RAW_BGGR, RAW_GBRG};
const char* const kTypeNames[] = {"GRBG", "RGGB", "BGGR", "GBRG"};

// The type has to be set before the colour adjustment: setColorAdjustment(true) takes effect for
// some blender types only, and the default type, NV12_CPU, is not one of them. Like the other
// settings, both must be in place before init.
void initRaw(TemplateBlenderImpl& b, int lensType = scene::kLensType, bool colour = false) {
  b.setBlenderType(RAW_CPU);
  b.setColorAdjustment(colour);
  b.setColorAdjustMethod(colour ? 5 : 0);
  b.setMapSize(scene::kMapW, scene::kMapH);
  const std::string offset =
      legacyOffset(lensType, 12, scene::kPose0, scene::kPose1, scene::kHalf, scene::kHalf);
  ASSERT_EQ(b.init(offset).code, 0);
}

// A colour's factor is its gain times white / range, where range is white minus that colour's
// black level. The results come in the order R, G, B. Example for GRBG with blacks 100 200 / 300
// 400 and white 1000: red sits at the second position, so its factor is 1000 / (1000 - 200) =
// 1.25. Only the range is cut to an integer; the white level above the fraction bar keeps its
// decimals.
TEST(RawDevelopment, FactorRule) {
  struct Case {
    RAWTYPE type;
    cv::Matx22f black;
    float white;
    cv::Vec3f gains;
    bool ok;
    cv::Vec3f want;
  };
  const Case cases[] = {
      // One black level: the worked example.
      {RAW_RGGB, cv::Matx22f(256, 256, 256, 256), 4095, {2, 1, 1.5f}, true,
       {2 * 4095.f / 3839, 4095.f / 3839, 1.5f * 4095 / 3839}},
      // Black of each colour from its first position: R G / G B and G R / B G.
      {RAW_RGGB, cv::Matx22f(100, 200, 300, 400), 1000, {1, 1, 1}, true, {1000.f / 900, 1000.f / 800, 1000.f / 600}},
      {RAW_GRBG, cv::Matx22f(100, 200, 300, 400), 1000, {1, 1, 1}, true, {1000.f / 800, 1000.f / 900, 1000.f / 700}},
      {RAW_BGGR, cv::Matx22f(100, 200, 300, 400), 1000, {1, 2, 1}, true, {1000.f / 600, 2000.f / 800, 1000.f / 900}},
      {RAW_GBRG, cv::Matx22f(100, 200, 300, 400), 1000, {1, 1, 3}, true, {1000.f / 700, 1000.f / 900, 3000.f / 800}},
      // The range is truncated to an integer.
      {RAW_RGGB, cv::Matx22f(0.5f, 0.5f, 0.5f, 0.5f), 4095.7f, {1, 1, 1}, true,
       {4095.7f / 4095, 4095.7f / 4095, 4095.7f / 4095}},
      // ... and kept to 16 bits.
      {RAW_RGGB, cv::Matx22f(0, 0, 0, 0), 70000, {1, 1, 1}, true, {70000.f / 4464, 70000.f / 4464, 70000.f / 4464}},
      // No range left: refused.
      {RAW_RGGB, cv::Matx22f(0, 0, 0, 0), 65536, {1, 1, 1}, false, {}},
      {RAW_RGGB, cv::Matx22f(0, 0, 0, 0), INFINITY, {1, 1, 1}, false, {}},
      {RAW_RGGB, cv::Matx22f(64, 64, 64, 4095), 4095, {1, 1, 1}, false, {}},
      {RAW_RGGB, cv::Matx22f(64, 5000, 64, 64), 4095, {1, 1, 1}, false, {}},
  };
  // The 16-bit cut of the range wraps: 70000 becomes 70000 - 65536 = 4464, and 65536 becomes 0,
  // which is refused. A black level above white (5000 against 4095) is refused as well, not
  // wrapped to a large positive range. One bad black level among the four is enough.
  for (const Case& c : cases) {
    lumo::DngImageParams p;
    p.raw_type = c.type;
    p.black_level = c.black;
    p.white_level = c.white;
    p.as_shot_neutral = c.gains;
    float f[3] = {0, 0, 0};
    ASSERT_EQ(TemplateBlenderRaw::developFactors(p, f), c.ok) << c.white;
    // For refused parameters only the return value counts; what the factors then hold is left
    // unchecked.
    if (!c.ok) continue;
    // The tolerance is relative, since the factors run from about 1 to more than 15.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], c.want[k], 1e-5f * c.want[k]) << c.white << " colour " << k;
  }
}

// The scene is made with the lenses side by side, stacked one above the other, reduced to one
// Bayer sample per pixel and developed again. The result must have the side-by-side size again and
// lie close to the picture it started from.
TEST(RawDevelopment, EveryLayoutGivesTheLensesSideBySide) {
  const cv::Mat textured = renderLinear(kWhite, 1.f, true);
  // Eight runs: the four Bayer layouts on the smooth frame, then the same four on the textured
  // one. A mix-up of layouts shows as wrong colours in either, while the texture also puts load on
  // the interpolation between samples.
  for (int run = 0; run < 8; ++run) {
    const int i = run % 4;
    const cv::Mat& rgb = run < 4 ? linearFrame() : textured;
    const cv::Mat stacked = stack(rgb);
    const lumo::DngImageParams p = params(kTypes[i], kWhite);
    // rawPreprocess needs the DNG record only; no map size is set and init is not called.
    TemplateBlenderRaw b;
    b.setDngImageParams(p);
    cv::Mat out;
    ASSERT_EQ(b.rawPreprocess(mosaic(stacked, p), out), 0) << kTypeNames[i];
    ASSERT_EQ(out.type(), CV_16UC3);
    ASSERT_EQ(out.size(), rgb.size());
    const double psnr = lensPsnr(out, rgb, kWhite);
    std::printf("%s, %s: %.2f dB\n", kTypeNames[i], run < 4 ? "smooth" : "textured", psnr);
    EXPECT_GE(psnr, 35.0) << kTypeNames[i];
  }
}

TEST(RawDevelopment, ScalingClipsAtTheWhiteLevelAndOddRowsAreRefused) {
  TemplateBlenderRaw b;
  lumo::DngImageParams p = params(RAW_RGGB, kWhite);
  p.black_level = cv::Matx22f(256, 256, 256, 256);
  // A green neutral of 2 doubles every colour after development: 0.75 of the range becomes 1.5
  // white, stored as white.
  p.as_shot_neutral = cv::Vec3f(1, 2, 1);
  b.setDngImageParams(p);
  // Six rows hold two lenses of three rows each. The sample is 256 + 0.75 * 3839 = 3135.25, stored
  // as 3135.
  cv::Mat raw(6, 8, CV_16UC1, cv::Scalar(256 + 0.75 * (4095 - 256))), out;
  ASSERT_EQ(b.rawPreprocess(raw, out), 0);
  // Stacked 8 x 6 becomes side by side: twice the width, half the height.
  ASSERT_EQ(out.size(), cv::Size(16, 3));
  double lo, hi;
  // Lowest and highest value over all channels are both 4095, so every sample was clipped at the
  // white level of the record and not at the 16-bit limit of 65535.
  cv::minMaxLoc(out.reshape(1), &lo, &hi);
  EXPECT_EQ(lo, 4095);
  EXPECT_EQ(hi, 4095);

  // Refusals: each an error line and -1.
  struct Bad {
    cv::Mat raw;
    const char* line;
  };
  // Seven rows cannot be shared out evenly between two lenses. The others fail on depth, on having
  // a single row and on channel count, and they share one message.
  const Bad bad[] = {
      {cv::Mat(7, 8, CV_16UC1, cv::Scalar(500)), "input invalid"},
      {cv::Mat(6, 8, CV_8UC1, cv::Scalar(50)), "one 16-bit channel"},
      {cv::Mat(1, 8, CV_16UC1, cv::Scalar(500)), "one 16-bit channel"},
      {cv::Mat(6, 8, CV_16UC3, cv::Scalar::all(500)), "one 16-bit channel"},
  };
  for (const Bad& c : bad) {
    int r = 0;
    const std::string log = logged([&] { r = b.rawPreprocess(c.raw, out); });
    EXPECT_EQ(r, -1) << c.line;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  // A blender that was never given a record must refuse even a frame that the other blender has
  // just developed.
  TemplateBlenderRaw none;
  int r = 0;
  std::string log = logged([&] { r = none.rawPreprocess(raw, out); });
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("lumo: no DNG parameters set"), std::string::npos) << log;
  // A white level of 200 lies below the black level of 256, so no range is left. The new record
  // replaces the good one in the same blender, and the refusal comes when a frame is developed,
  // not when the record is set.
  p.white_level = 200;
  b.setDngImageParams(p);
  log = logged([&] { r = b.rawPreprocess(raw, out); });
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("white level"), std::string::npos) << log;
}

// Blending a raw frame must equal two separate steps: develop it, then blend the result as an
// ordinary colour image. Both blenders are set to the same map size so that their panoramas can be
// compared pixel by pixel.
TEST(RawBlend, PanoramaEqualsTheRgbBlendOfTheDevelopedFrame) {
  const cv::Mat stacked = stack(linearFrame());
  TemplateBlenderRaw raw;
  initRaw(raw);
  TemplateBlenderBGR rgb;
  rgb.setBlenderType(BGR_CPU);
  rgb.setMapSize(scene::kMapW, scene::kMapH);
  ASSERT_EQ(rgb.init(scene::stitchOffset()).code, 0);

  // Two frames with different records: the second record is the one developed.
  const lumo::DngImageParams records[] = {params(RAW_RGGB, kWhite), params(RAW_BGGR, 4000.f)};
  // The records differ in Bayer layout and white level while the blender stays the same, so
  // factors or a layout held over from the first frame would spoil the second.
  for (const lumo::DngImageParams& p : records) {
    raw.setDngImageParams(p);
    const cv::Mat frame = mosaic(stacked, p);
    cv::Mat pano(scene::kMapH, scene::kMapW, CV_16UC3, cv::Scalar::all(0));
    ASSERT_EQ(raw.blendImage(frame, pano), 0);

    // A fresh, uninitialized blender does the development on its own, so the expected panorama
    // shares no state with the blender being tested.
    TemplateBlenderRaw developer;
    developer.setDngImageParams(p);
    cv::Mat developed, want(scene::kMapH, scene::kMapW, CV_16UC3, cv::Scalar::all(0));
    ASSERT_EQ(developer.rawPreprocess(frame, developed), 0);
    EXPECT_GE(lensPsnr(developed, linearFrame(), p.white_level), 35.0);
    rgb.blendImage(developed, want);
    // One step is allowed for rounding. The mean on the next line rules out that the two agree
    // only because both are black.
    EXPECT_LE(maxDiff(pano, want), 1.0) << p.white_level;
    EXPECT_GT(cv::mean(pano)[0], 500);
    EXPECT_FALSE(raw.rawColorOption);
  }

  // Failed development and outputs it cannot blend into: a line each, -1, panorama untouched.
  cv::Mat pano(scene::kMapH, scene::kMapW, CV_16UC3, cv::Scalar::all(7));
  int r = 0;
  std::string log = logged([&] { r = raw.blendImage(cv::Mat(10, 10, CV_8UC1), pano); });
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("lumo: failed to preprocess raw. "), std::string::npos) << log;
  const cv::Mat frame = mosaic(stacked, records[1]);
  // The second output has the right size but 8-bit channels, and it gets the same message as the
  // empty one. Its fill of 7 shows whether anything was drawn before the refusal.
  for (cv::Mat bad : {cv::Mat(), cv::Mat(scene::kMapH, scene::kMapW, CV_8UC3, cv::Scalar::all(7))}) {
    log = logged([&] { r = raw.blendImage(frame, bad); });
    EXPECT_EQ(r, -1);
    EXPECT_NE(log.find("lumo: output is empty, init output image first. "), std::string::npos) << log;
    if (!bad.empty()) EXPECT_EQ(cv::countNonZero(bad.reshape(1) != 7), 0);
  }
  EXPECT_EQ(cv::countNonZero(pano.reshape(1) != 7), 0);
}

// Lens brightness differs by the factor 0.8, so the adjuster should find a ratio near 1 / 0.8 =
// 1.25. The same frame is blended with and without adjustment, and both panoramas are measured
// against that of an evenly lit pair.
TEST(RawBlend, ColourAdjustmentEvensADarkerLens) {
  const cv::Mat stacked = stack(renderLinear(kWhite, 0.8f));
  const lumo::DngImageParams p = params(RAW_RGGB, kWhite);
  const cv::Mat frame = mosaic(stacked, p);
  // clone() is needed here: a plain copy of the Mat would share its pixels, and the second blend
  // would overwrite the first.
  cv::Mat plain(scene::kMapH, scene::kMapW, CV_16UC3, cv::Scalar::all(0)), adjusted = plain.clone();

  TemplateBlenderRaw off;
  initRaw(off);
  off.setDngImageParams(p);
  ASSERT_EQ(off.blendImage(frame, plain), 0);
  EXPECT_FALSE(off.rawColorAdjuster);

  TemplateBlenderRaw on;
  initRaw(on, scene::kLensType, true);
  // No record at init: the adjuster is made on the first blend.
  EXPECT_FALSE(on.rawColorAdjuster);
  on.setDngImageParams(p);
  ASSERT_EQ(on.blendImage(frame, adjusted), 0);
  ASSERT_TRUE(on.rawColorAdjuster);
  EXPECT_NEAR(on.rawColorAdjuster->lastRatio(), 1.25, 0.05);
  EXPECT_NEAR(on.rawColorAdjuster->fov(), 186, 1e-4);

  // In the blend zone the darker lens is raised to the other: the seam comes close to the blend
  // of an even pair.
  const cv::Mat evenFrame = mosaic(stack(linearFrame()), p);
  cv::Mat even(scene::kMapH, scene::kMapW, CV_16UC3, cv::Scalar::all(0));
  // The blender without adjustment is used again for the reference, so the even panorama differs
  // from the plain one by the input alone.
  ASSERT_EQ(off.blendImage(evenFrame, even), 0);
  const double errPlain = blendZoneError(plain, even, on.currentAlphaIndex);
  const double errAdjusted = blendZoneError(adjusted, even, on.currentAlphaIndex);
  // Without any error in the plain blend there would be nothing to improve, and the comparison
  // below would say nothing.
  ASSERT_GT(errPlain, 0);
  std::printf("blend zone error against an even pair: plain %.0f, adjusted %.0f\n", errPlain, errAdjusted);
  // At least 30 percent of the plain blend's error in the zone has to go.
  EXPECT_LT(errAdjusted, 0.7 * errPlain);
}

TEST(RawBlend, EdgeGainOnlyForItsLensTypesAndStrictlyAboveOne) {
  // Lens type 41 has no edge gain; type 39 brightens the outer ring.
  for (int type : {41, 39}) {
    TemplateBlenderRaw b;
    initRaw(b, type);
    cv::Mat image(scene::kHalf, 2 * scene::kHalf, CV_16UC3, cv::Scalar::all(1000));
    // The list holds a second header to the same pixels, so what the call changes is seen through
    // image.
    std::vector<cv::Mat> list{image};
    // The gain map is made for the size of the image handed in, here both lens halves in one
    // frame.
    b.compensateFisheyeEdgeIntensity(list);
    if (type == 41) {
      EXPECT_TRUE(b.edgeGainMap.empty());
      EXPECT_EQ(cv::countNonZero(image.reshape(1) != 1000), 0);
      continue;
    }
    ASSERT_EQ(b.edgeGainMap.size(), image.size());
    int raised = 0;
    for (int y = 0; y < image.rows; ++y) {
      for (int x = 0; x < image.cols; ++x) {
        const float g = b.edgeGainMap.at<float>(y, x);
        // Gains of 1 or less leave the pixel alone instead of darkening it. A gain of 1.05 gives
        // 1050, while 1.0004 gives 1000.4, rounds to 1000 and so does not count as raised.
        const int want = g > 1.f ? cvRound(1000 * g) : 1000;
        ASSERT_EQ(image.at<cv::Vec3w>(y, x)[1], want) << x << "," << y << " gain " << g;
        raised += want != 1000;
      }
    }
    // Guards against a map without any gain above 1, for which the loop would pass with nothing
    // brightened.
    EXPECT_GT(raised, 1000);
  }

  // The edge gain depends on the lens type, which comes with the offset given to init; before that
  // the call only logs.
  TemplateBlenderRaw b;
  cv::Mat image(2, 2, CV_16UC3, cv::Scalar::all(3));
  std::vector<cv::Mat> list{image};
  EXPECT_NE(logged([&] { b.compensateFisheyeEdgeIntensity(list); }).find("blender is not initialized"),
            std::string::npos);

  // The gain kernel: ties to even, saturation, mask, refusals.
  cv::Mat gain = (cv::Mat_<float>(1, 4) << 1.5f, 2.5f, 1e6f, 1.5f);
  cv::Mat pixels(1, 4, CV_16UC3, cv::Scalar::all(3));
  pixels.at<cv::Vec3w>(0, 2) = cv::Vec3w(60000, 1, 0);
  cv::Mat mask = (cv::Mat_<uint8_t>(1, 4) << 255, 255, 255, 0);
  b.applyGainMapOnFisheye(gain, pixels, mask);
  EXPECT_EQ(pixels.at<cv::Vec3w>(0, 0), cv::Vec3w(4, 4, 4));   // 4.5
  EXPECT_EQ(pixels.at<cv::Vec3w>(0, 1), cv::Vec3w(8, 8, 8));   // 7.5
  EXPECT_EQ(pixels.at<cv::Vec3w>(0, 2), cv::Vec3w(65535, 65535, 0));
  EXPECT_EQ(pixels.at<cv::Vec3w>(0, 3), cv::Vec3w(3, 3, 3));   // masked out
  // An empty mask lets every pixel through. The earlier pixels are scaled a second time, so the
  // only one read here is the last, which the mask had kept at 3.
  b.applyGainMapOnFisheye(gain, pixels, cv::Mat());
  EXPECT_EQ(pixels.at<cv::Vec3w>(0, 3), cv::Vec3w(4, 4, 4));
  const cv::Mat before = pixels.clone();
  // One column short, then the right size but double instead of float.
  for (const cv::Mat& g : {cv::Mat(gain.colRange(0, 3)), cv::Mat(1, 4, CV_64FC1, cv::Scalar(2))}) {
    EXPECT_NE(logged([&] { b.applyGainMapOnFisheye(g, pixels, cv::Mat()); }).find("invalid input"),
              std::string::npos);
  }
  cv::Mat eight(1, 4, CV_8UC3, cv::Scalar::all(3));
  EXPECT_NE(logged([&] { b.applyGainMapOnFisheye(gain, eight, cv::Mat()); }).find("invalid input"),
            std::string::npos);
  // The snapshot was taken after the last accepted call, so this shows that the size and gain type
  // refusals changed no pixel.
  EXPECT_EQ(maxDiff(pixels, before), 0);
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
