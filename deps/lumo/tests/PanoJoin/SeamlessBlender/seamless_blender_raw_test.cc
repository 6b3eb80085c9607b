// Raw frames through the seamless blender: development by the template blender, the seam measured
// on the tone-mapped grey image, the developed frame blended into a 16-bit panorama.
#include <cmath>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlender.h"
#include "SeamlessBlenderImpl.h"
#include "TemplateBlenderRaw.h"
#include "color_adjustment_raw.h"
#include "log_lines.h"
#include "lut.h"
#include "raw_scene.h"
#include "tone_curve.h"

namespace zor {
namespace stitcher {
namespace {

using namespace rawscene;


// Drives raw mosaics through a `RAW_CPU` facade and checks the seam maps, the blended 16-bit
// panorama and the refusals. The expected result is rebuilt by hand: a separate
// `TemplateBlenderRaw` develops the same mosaic, its tone-mapped grey goes to an `NV12_CPU` facade
// for the seam, and that facade's template blender blends the developed frame. `facade` fixes the
// set-up order, with the setters before `init` and `initDynamicStitcher` last. A DNG record must
// then be set before a frame can be blended.
SeamlessBlenderImpl& implOf(SeamlessBlender& f) { return static_cast<SeamlessBlenderImpl&>(*f.implementation()); }

// Set up as the rendering caller does; colour adjustment by the raw colour adjuster when asked.
std::unique_ptr<SeamlessBlender> facade(BLENDERTYPE type, bool colour = false) {
  auto f = std::make_unique<SeamlessBlender>(type, PANOTYPE_PANORAMA);
  f->setOptflowType(OPTFLOWTYPE_DYNAMIC_STITCHER);
  f->setSpeed(SPEED_FAST);
  f->setMapSize(scene::kMapW, scene::kMapH);
  f->setFisheyeSize(2 * scene::kHalf, scene::kHalf);
  f->setSmallestBlendAngle(1.f);
  if (colour) {
    f->implementation()->setColorAdjustment(true);
    f->implementation()->setColorAdjustMethod(5);
  }
  EXPECT_EQ(f->init(scene::stitchOffset()).code, 0);
  EXPECT_EQ(f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  return f;
}

cv::Mat panorama(double fill = 0) { return cv::Mat(scene::kMapH, scene::kMapW, CV_16UC3, cv::Scalar::all(fill)); }

// Both facades live across the loop and take the same two frames in the same order, so whatever
// seam state carries over from frame to frame advances equally in both.
TEST(SeamlessRaw, FacadeBlendsRawFramesLikeTheLumaRouteOfTheDevelopedFrame) {
  auto raw = facade(RAW_CPU);
  auto luma = facade(NV12_CPU);
  const cv::Mat stacked = stack(linearFrame());
  // A new record between frames is the one used.
  const lumo::DngImageParams records[] = {params(RAW_GBRG, kWhite), params(RAW_RGGB, 4000.f)};
  int frame = 0;
  for (const lumo::DngImageParams& p : records) {
    const cv::Mat input = mosaic(stacked, p);
    raw->implementation()->setDngImageParams(p);
    cv::Mat pano = panorama();
    ASSERT_EQ(raw->implementation()->blendFrame(input, pano), 0);
    EXPECT_TRUE(implOf(*raw).templateBlender->rawColorOption);

    // The same development, its display grey through the luma route, the same blend.
    TemplateBlenderRaw developer;
    // The developer is new for each record, so nothing from the previous white level can reach the
    // expected image.
    developer.setDngImageParams(p);
    cv::Mat developed, grey16, grey8;
    ASSERT_EQ(developer.rawPreprocess(input, developed), 0);
    cv::cvtColor(developed, grey16, cv::COLOR_BGR2GRAY);
    lumo::LUT<unsigned char> curve;
    // The curve spans the record's own white level, so it must be rebuilt when the second record
    // lowers that to 4000.
    ASSERT_EQ(lumo::isp::MakeGammaCurveSRGB(static_cast<int>(p.white_level), curve, false).code, 0);
    ASSERT_EQ(lumo::isp::UseCurve<unsigned char>(grey16, grey8, CV_8UC1, curve).code, 0);
    // This call only updates the luma facade's map from the 8-bit grey. The 16-bit colour frame is
    // blended separately below, through the template blender.
    ASSERT_EQ(luma->setFrame(grey8), 0);
    EXPECT_EQ(maxDiff(implOf(*raw).fish2SphereMap, implOf(*luma).fish2SphereMap), 0) << frame;
    cv::Mat want = panorama();
    implOf(*luma).templateBlender->blend(developed, want, 0);
    EXPECT_LE(maxDiff(pano, want), 1.0) << frame;
    // Two black panoramas would also agree within 1, so the green mean has to show that picture
    // content arrived.
    EXPECT_GT(cv::mean(pano)[1], 300) << frame;
    ++frame;
  }
  EXPECT_EQ(implOf(*raw).frameCount, 2);
  // The still form measures afresh and blends the same way.
  cv::Mat still = panorama();
  // `records[1]` is still the record set by the last pass of the loop, so this mosaic matches it.
  EXPECT_EQ(raw->implementation()->blendImage(mosaic(stacked, records[1]), still), 0);
  EXPECT_EQ(implOf(*raw).frameCount, 3);
}

TEST(SeamlessRaw, RefusalsAndTheirLines) {
  auto f = facade(RAW_CPU);
  SeamlessBlenderBase& b = *f->implementation();
  const lumo::DngImageParams p = params(RAW_RGGB, kWhite);
  const cv::Mat input = mosaic(stack(linearFrame()), p);
  // The fill of 7 is a marker: the check at the end proves that neither of the first two refusals
  // wrote to the panorama.
  cv::Mat pano = panorama(7);
  int r = 0;
  // No record yet.
  std::string log = logged([&] { r = b.blendFrame(input, pano); });
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("lumo: no DNG parameters set"), std::string::npos) << log;

  b.setDngImageParams(p);
  // A plain `cv::Mat` copy shares its pixels, so without the clone an in-place map update would go
  // unnoticed.
  const cv::Mat maps = implOf(*f).fish2SphereMap.clone();
  log = logged([&] { r = b.blendFrame(cv::Mat(8, 8, CV_8UC1, cv::Scalar(3)), pano); });
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("lumo: failed to preprocess raw"), std::string::npos) << log;
  EXPECT_EQ(implOf(*f).frameCount, 0);
  EXPECT_EQ(maxDiff(implOf(*f).fish2SphereMap, maps), 0);

  // An output it cannot blend into: the map update has run, the output is untouched.
  int frames = 0;
  for (cv::Mat bad : {cv::Mat(), cv::Mat(scene::kMapH, scene::kMapW, CV_8UC3, cv::Scalar::all(7))}) {
    log = logged([&] { r = b.blendFrame(input, bad); });
    EXPECT_EQ(r, -1);
    EXPECT_NE(log.find("lumo: output is empty, init output image first. "), std::string::npos) << log;
    // Refused frames still count here, giving 1 and then 2, whereas the two earlier refusals left
    // the count at 0.
    EXPECT_EQ(implOf(*f).frameCount, ++frames);
    // `countNonZero` takes a single channel, hence the reshape; the empty output has no pixels to
    // look at.
    if (!bad.empty()) EXPECT_EQ(cv::countNonZero(bad.reshape(1) != 7), 0);
  }
  EXPECT_EQ(cv::countNonZero(pano.reshape(1) != 7), 0);
}

TEST(SeamlessRaw, ColourAdjustmentRaisesTheDarkerLensAtTheSeam) {
  const lumo::DngImageParams p = params(RAW_BGGR, kWhite);
  const cv::Mat dim = mosaic(stack(renderLinear(kWhite, 0.8f)), p), even = mosaic(stack(linearFrame()), p);
  auto on = facade(RAW_CPU, true), off = facade(RAW_CPU), reference = facade(RAW_CPU);
  cv::Mat adjusted = panorama(), plain = panorama(), want = panorama();
  for (SeamlessBlender* f : {on.get(), off.get(), reference.get()}) f->implementation()->setDngImageParams(p);
  ASSERT_EQ(on->implementation()->blendFrame(dim, adjusted), 0);
  ASSERT_EQ(off->implementation()->blendFrame(dim, plain), 0);
  ASSERT_EQ(reference->implementation()->blendFrame(even, want), 0);
  const TemplateBlenderImpl& tb = *implOf(*on).templateBlender;
  ASSERT_TRUE(tb.rawColorAdjuster);
  EXPECT_FALSE(implOf(*off).templateBlender->rawColorAdjuster);
  // One lens is rendered at 0.8 of the other, so the gain that evens them is 1 / 0.8 = 1.25.
  EXPECT_NEAR(tb.rawColorAdjuster->lastRatio(), 1.25, 0.05);

  // Both errors use the same alpha index, so they are measured over the same blend zone.
  const double errPlain = blendZoneError(plain, want, tb.currentAlphaIndex);
  const double errAdjusted = blendZoneError(adjusted, want, tb.currentAlphaIndex);
  ASSERT_GT(errPlain, 0);
  std::printf("blend zone error against an even pair: plain %.0f, adjusted %.0f\n", errPlain, errAdjusted);
  // The adjustment must remove more than 30% of the error: a plain error of 100 needs an adjusted
  // one below 70.
  EXPECT_LT(errAdjusted, 0.7 * errPlain);
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
