/*
 * Checks the seam finder at two levels: its alpha and mask helpers on small constant arrays, and
 * its effect inside whole blenders. For the blend check, a scene is rendered in which the two
 * lenses disagree over one small patch, stitched with and without the cut, and each panorama is
 * scored against what lens 0 sees there. Planar blenders get the same set-up but must throw.
 */
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "TemplateBlenderBGR.h"
#include "TemplateBlenderNV12.h"
#include "TemplateBlenderYUV420P.h"
#include "seam_finder.h"
#include "stitch_scene.h"

namespace zor {
namespace {

using namespace stitcher::scene;

// Alphas are divided by their sum, so 0.3 and 0.1 become 0.75 and 0.25; where both are 0 they must
// stay 0, not turn into NaN.
TEST(SeamFinder, AlphaNormalisationAndMaskThreshold) {
  struct {
    float a0, a1, n0, n1;
  } cases[] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.5f, 0.5f}, {0, 0, 0, 0}, {0.3f, 0.1f, 0.75f, 0.25f}};
  SeamFinder f;
  for (const auto& c : cases) {
    std::vector<cv::Mat> alphas{cv::Mat(3, 5, CV_32FC1, cv::Scalar(c.a0)), cv::Mat(3, 5, CV_32FC1, cv::Scalar(c.a1))};
    f.normalizeAlpha(alphas, 8);
    EXPECT_FLOAT_EQ(alphas[0].at<float>(2, 4), c.n0);
    EXPECT_FLOAT_EQ(alphas[1].at<float>(0, 0), c.n1);
  }
  // Compared in double: 0.2f lies just above 0.2.
  cv::Mat alpha = (cv::Mat_<float>(1, 3) << 0.19f, 0.2f, 0.9f), mask;
  f.getMaskFromAlpha(alpha, mask, 8);
  EXPECT_EQ(mask.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(mask.at<uint8_t>(0, 1), 255);
  EXPECT_EQ(mask.at<uint8_t>(0, 2), 255);
}

// Lens 1 alone sees a flat patch on lens 0's side of the seam, inside the overlap.
const cv::Vec3d kPatchCentre(std::sin(5 * CV_PI / 180), std::cos(5 * CV_PI / 180), 0);
// Less than the 5-degree offset of the centre, so the patch spans 1.5 to 8.5 degrees from the
// plane x = 0 and never crosses it.
constexpr double kPatchRadius = 3.5 * CV_PI / 180;

// The min keeps rounding from pushing the cosine above 1, where acos gives NaN.
bool inPatch(const cv::Vec3d& d) { return std::acos(std::min(1.0, d.dot(kPatchCentre) / cv::norm(d))) < kPatchRadius; }

cv::Vec3f patchedScene(const cv::Vec3d& d, int lens) {
  if (lens == 1 && inPatch(d)) return cv::Vec3f(250, 20, 230);
  return sceneColour(d);
}

// Mean absolute error against the scene over the panorama pixels of the patch.
double patchError(const cv::Mat& pano) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < pano.rows; ++y) {
    for (int x = 0; x < pano.cols; ++x) {
      const cv::Vec3d d = gridDirection(x, y, kMapW, kMapH);
      if (!inPatch(d)) continue;
      const cv::Vec3f want = sceneColour(d);
      const cv::Vec3b got = pano.at<cv::Vec3b>(y, x);
      for (int c = 0; c < 3; ++c) sum += std::fabs(got[c] - want[c]);
      n += 3;
    }
  }
  // Grid steps are about 0.9 degrees, so some 47 pixels are expected; too few would make the mean
  // meaningless.
  EXPECT_GT(n, 3 * 20);
  return sum / std::max(n, 1);
}

TEST(SeamFinder, CutKeepsTheDisagreeingRegionFromOneLens) {
  const cv::Mat frame = renderFrame(patchedScene, 1, CV_8UC3, asBgr);
  stitcher::TemplateBlenderBGR plain, cut;
  for (stitcher::TemplateBlenderBGR* b : {&plain, &cut}) {
    b->setBlenderType(BGR_CPU);
    b->setFisheyeArrangement(FISHEYEARRANGEMENT_ONE_IMAGE);
    b->setMapSize(kMapW, kMapH);
    b->setBlendAngle(30);
  }
  // Must precede init, after which the finder is expected to exist.
  cut.setSeamFinderFlag(true);
  ASSERT_EQ(plain.init(stitchOffset()).code, 0);
  ASSERT_EQ(cut.init(stitchOffset()).code, 0);
  ASSERT_TRUE(cut.seamFinder);
  // The clone gives each blend its own pixels; a plain Mat copy would share them.
  cv::Mat mixed(kMapH, kMapW, CV_8UC3, cv::Scalar::all(0)), seamed = mixed.clone();
  plain.blendImage(frame, mixed);
  cut.blendImage(frame, seamed);
  // At the patch centre the scene is near (149, 178, 202) against lens 1's (250, 20, 230), a mean
  // difference of about 95. An error above 20 thus needs lens 1 to weigh in by roughly a fifth.
  const double before = patchError(mixed), after = patchError(seamed);
  // The plain blend ghosts the patch in; the cut leaves the region to lens 0.
  EXPECT_GT(before, 20.0);
  EXPECT_LT(after, 5.0) << "plain " << before;
  std::printf("patch error: plain blend %.1f, with the cut %.1f\n", before, after);
}

// Planar blenders hand 1- and 2-channel planes to the seam finder, which cuts
// 3-channel images only: the blend is refused with an OpenCV error.
TEST(SeamFinder, PlanesOfPlanarBlendersAreRefused) {
  const cv::Mat y = renderFrame(sceneColour, 1, CV_8UC1, lumaOnly);
  const cv::Mat uv = renderFrame(sceneColour, 2, CV_8UC2, chroma);
  const cv::Mat u = renderFrame(sceneColour, 2, CV_8UC1, lumaOnly);
  stitcher::TemplateBlenderNV12 nv12;
  stitcher::TemplateBlenderYUV420P yuv;
  struct Case {
    stitcher::TemplateBlenderImpl* blender;
    BLENDERTYPE type;
    std::vector<cv::Mat> planes;
  } cases[] = {{&nv12, NV12_CPU, {y, uv}}, {&yuv, YUV420P_CPU, {y, u, u}}};
  for (Case& c : cases) {
    c.blender->setBlenderType(c.type);
    c.blender->setFisheyeArrangement(FISHEYEARRANGEMENT_ONE_IMAGE);
    c.blender->setMapSize(kMapW, kMapH);
    c.blender->setSeamFinderFlag(true);
    ASSERT_EQ(c.blender->init(stitchOffset()).code, 0);
    ASSERT_TRUE(c.blender->seamFinder);
    std::vector<cv::Mat> out;
    for (const cv::Mat& p : c.planes) {
      // Chroma planes are 500 wide against 1000 for luma, so their outputs are 200 x 100.
      const int scale = p.cols == y.cols ? 1 : 2;
      out.emplace_back(kMapH / scale, kMapW / scale, p.type(), cv::Scalar::all(0));
    }
    EXPECT_THROW(c.blender->blendImage(c.planes, out), cv::Exception) << c.type;
    // A throwing blend does not show which plane was refused, so each plane type is also tried
    // alone.
    for (const cv::Mat& p : c.planes) EXPECT_THROW(c.blender->seamFinder->setImage({p, p}), cv::Exception) << c.type;
  }
}

}  // namespace
}  // namespace zor
