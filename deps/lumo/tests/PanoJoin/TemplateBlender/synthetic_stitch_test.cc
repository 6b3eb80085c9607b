// Two fisheye images rendered from a known scene are stitched back into the scene's panorama.
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "TemplateBlenderBGR.h"
#include "TemplateBlenderNV12.h"
#include "stitch_scene.h"

namespace zor {
namespace stitcher {
namespace {

using namespace scene;

// Lens 0 returns the scene as it is and lens 1 returns 80 percent of it, so the gain that undoes
// the dimming is 1 / 0.8 = 1.25, the number used in the gain map further down.
cv::Vec3f dimmedLens1(const cv::Vec3d& d, int lens) { return sceneColour(d) * (lens == 1 ? 0.8f : 1.f); }

// The setters run before init because init builds its maps for the arrangement and size it finds.
// A failed ASSERT in here returns from this helper only; the calling test still goes on with the
// blender.
void initBlender(TemplateBlenderImpl& b, BLENDERTYPE type, FISHEYEARRANGEMENT arrangement) {
  b.setBlenderType(type);
  b.setFisheyeArrangement(arrangement);
  b.setMapSize(kMapW, kMapH);
  ASSERT_EQ(b.init(stitchOffset()).code, 0);
}

constexpr double kMinPsnr = 30.0;
// The seam band may lose at most this much against the rest (rounding noise at these PSNRs).
constexpr double kSeamMargin = 3.0;

// Two bounds: the seam must be good in itself, and it must not fall behind the rest of the
// panorama. With the rest at 40 dB a seam of 36 dB passes the first bound but fails the second,
// which asks for 37 dB.
void expectSeamNoWorse(const Score& s, const char* what) {
  EXPECT_GE(s.seam, kMinPsnr) << what;
  EXPECT_GE(s.seam, s.rest - kSeamMargin) << what << ": seam " << s.seam << " dB, rest " << s.rest << " dB";
  std::printf("%s: %.1f dB, seam %.1f dB, rest %.1f dB\n", what, s.all, s.seam, s.rest);
}

TEST(SyntheticStitch, BgrFrameAndSplitImagesGiveTheScene) {
  const cv::Mat frame = renderFrame(sceneColour, 1, CV_8UC3, asBgr);
  TemplateBlenderBGR one;
  initBlender(one, BGR_CPU, FISHEYEARRANGEMENT_ONE_IMAGE);
  cv::Mat pano(kMapH, kMapW, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(one.blendImage(frame, pano), 0);
  const Score s = score(pano, one, sceneColour, asBgr);
  EXPECT_GE(s.all, kMinPsnr);
  expectSeamNoWorse(s, "BGR frame");

  // One image per lens: the halves of the frame.
  TemplateBlenderBGR split;
  initBlender(split, BGR_CPU, FISHEYEARRANGEMENT_SPLIT);
  // clone() gives each half a buffer of its own; colRange alone would be a view that still has the
  // row stride of the whole frame.
  cv::Mat left = frame.colRange(0, kHalf).clone(), right = frame.colRange(kHalf, 2 * kHalf).clone();
  cv::Mat pano2(kMapH, kMapW, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(split.blendImage(left, right, pano2), 0);
  const Score s2 = score(pano2, split, sceneColour, asBgr);
  EXPECT_GE(s2.all, kMinPsnr);
  expectSeamNoWorse(s2, "BGR split");

  // An identity rotation changes nothing beyond the float error of the direction round trip.
  one.setRotation(cv::Mat::eye(3, 3, CV_32F));
  cv::Mat turned(kMapH, kMapW, CV_8UC3, cv::Scalar::all(0));
  one.blendImage(frame, turned);
  cv::Mat diff;
  // The 20 rows next to each pole are left out. reshape(1) lays the three channels out as one,
  // because minMaxLoc searches single-channel data, so worst is the largest step of any channel.
  cv::absdiff(turned.rowRange(20, kMapH - 20), pano.rowRange(20, kMapH - 20), diff);
  double worst;
  cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 3);
}

TEST(SyntheticStitch, Nv12PlanesGiveTheScene) {
  const cv::Mat y = renderFrame(sceneColour, 1, CV_8UC1, lumaOnly);
  const cv::Mat uv = renderFrame(sceneColour, 2, CV_8UC2, chroma);
  TemplateBlenderNV12 b;
  initBlender(b, NV12_CPU, FISHEYEARRANGEMENT_ONE_IMAGE);
  std::vector<cv::Mat> in{y, uv};
  // The caller allocates both output planes: luma at map size, interleaved chroma at half of it in
  // both directions.
  std::vector<cv::Mat> out{cv::Mat(kMapH, kMapW, CV_8UC1, cv::Scalar(0)),
                           cv::Mat(kMapH / 2, kMapW / 2, CV_8UC2, cv::Scalar::all(0))};
  EXPECT_EQ(b.blendImage(in, out), 0);
  const Score sy = score(out[0], b, sceneColour, lumaOnly);
  const Score suv = score(out[1], b, sceneColour, chroma);
  EXPECT_GE(sy.all, kMinPsnr);
  EXPECT_GE(suv.all, kMinPsnr);
  expectSeamNoWorse(sy, "NV12 Y");
  expectSeamNoWorse(suv, "NV12 UV");
}

TEST(SyntheticStitch, ColourGainsRemoveTheStepOfADimmedLens) {
  const cv::Mat frame = renderFrame(dimmedLens1, 1, CV_8UC3, asBgr);
  TemplateBlenderBGR b;
  initBlender(b, BGR_CPU, FISHEYEARRANGEMENT_ONE_IMAGE);
  cv::Mat plain(kMapH, kMapW, CV_8UC3, cv::Scalar::all(0));
  b.blendImage(frame, plain);
  const Score before = score(plain, b, sceneColour, asBgr);
  // Shows that the dimming is really there and costs quality; without this, the checks after the
  // gains could pass with nothing corrected.
  EXPECT_NEAR(before.lens1Ratio, 0.8, 0.02);
  EXPECT_LT(before.all, kMinPsnr);

  // One panorama-sized block per lens, hence twice the map height. Only the block at lensRects[1]
  // gets 1.25, and lens 0 keeps gain 1.
  cv::Mat gains(2 * kMapH, kMapW, CV_32FC3, cv::Scalar::all(1));
  gains(b.lensRects[1]).setTo(cv::Scalar::all(1.25));
  cv::Mat gained(kMapH, kMapW, CV_8UC3, cv::Scalar::all(0));
  // The frame is listed twice because both lenses lie in the same image and the map holds
  // positions as fractions of that whole frame. Map and alpha are the ones init made.
  b.alphaBlendWithColorGain({frame, frame}, gained, b.fisheye2SphereMap, b.currentAlpha, gains, cv::Mat(), kMapW,
                            kMapH, 2);
  const Score after = score(gained, b, sceneColour, asBgr);
  EXPECT_NEAR(after.lens1Ratio, 1.0, 0.02);
  EXPECT_GE(after.all, kMinPsnr);
  expectSeamNoWorse(after, "dimmed lens with gains");
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
