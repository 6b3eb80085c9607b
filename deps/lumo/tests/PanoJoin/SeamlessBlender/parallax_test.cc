// Synthetic parallax: the measured seam flow follows the disparity of a near sphere, and the
// corrected maps make the two lenses agree in the blend zone. Also the map updater, the Metal
// route and single-thread agreement.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include "AsyncMapUpdater.h"
#include "log_lines.h"
#include "parallax_scene.h"
#include "seam_rig.h"

namespace zor {
namespace stitcher {
namespace {

using parallax::Rig;
using parallax::Texture;

const Rig& sharedRig() {
  static const Rig rig;
  return rig;
}
const Texture& texture() {
  static const Texture tex;
  return tex;
}

constexpr double kFar = 1000, kNear = 1.0;
// Bounds of the first runs (adjusted once, never per case).
constexpr double kFlowTolerance = 0.35;  // share of the predicted disparity
constexpr double kFarFlow = 0.3;         // belt pixels
constexpr double kSeamDrop = 0.5;        // least share of the seam error removed

double beltRho(const SeamlessBlenderImpl& b) {
  const double delta = (b.beltVerticalFovEnd - b.beltVerticalFovBegin) / (b.beltHeight - 1);
  return 360.0 / delta / (2 * CV_PI);
}

// Median dx of flowX near the middle column, on belt rows of seam angles -150 to 150.
double medianFlow(const SeamlessBlenderImpl& b) {
  std::vector<float> v;
  const double delta = (b.beltVerticalFovEnd - b.beltVerticalFovBegin) / (b.beltHeight - 1);
  const int r0 = static_cast<int>((50) / delta), r1 = static_cast<int>((350) / delta);
  const int c = b.beltWidth / 2;
  for (int r = r0; r < r1; ++r)
    for (int x = c - 6; x <= c + 6; ++x) v.push_back(b.flowX.at<cv::Vec2f>(r, x)[0]);
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Mean difference of the two lenses read through their maps where both blend, rows 20 to 160 degrees.
double seamError(const SeamlessBlenderImpl& b, const cv::Mat& stacked, const cv::Mat& frame) {
  cv::Mat f;
  frame.convertTo(f, CV_32F);
  double sum = 0;
  long n = 0;
  for (int y = b.mapHeight / 9; y < b.mapHeight * 8 / 9; ++y) {
    for (int x = 0; x < b.mapWidth; ++x) {
      const float a = b.leftAlpha.at<float>(y, x);
      if (!(a > 0 && a < 1)) continue;
      const cv::Vec2f p = stacked.at<cv::Vec2f>(y, x), q = stacked.at<cv::Vec2f>(y + b.mapHeight, x);
      if (!(p[0] > 0 && p[1] > 0 && q[0] > 0 && q[1] > 0)) continue;
      cv::Vec<float, 1> u, v;
      Transform::slerpNorm00(f, p, u, 1);
      Transform::slerpNorm00(f, q, v, 1);
      sum += std::fabs(u[0] - v[0]);
      ++n;
    }
  }
  return n ? sum / n : 0;
}

struct Route {
  BLENDERTYPE type;
  OPTFLOWTYPE flow;
};

std::unique_ptr<SeamlessBlender> blender(const Route& r) {
  auto f = rig::ready({11, r.flow, SPEED_FAST}, r.type);
  EXPECT_EQ(f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  return f;
}

// The frame each blender type takes: BGR colour, NV12 its luma plane.
cv::Mat input(const cv::Mat& grey, BLENDERTYPE type) {
  if (type != BGR_CPU) return grey;
  cv::Mat bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

class Parallax : public testing::TestWithParam<Route> {};

TEST_P(Parallax, FarSceneLeavesTheMapsAndNearSceneIsCorrected) {
  const Route run = GetParam();
  const cv::Mat far = sharedRig().frame(texture(), kFar), near = sharedRig().frame(texture(), kNear);
  {
    auto f = blender(run);
    SeamlessBlenderImpl& b = rig::impl(*f);
    const cv::Mat before = b.fish2SphereMap.clone();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(f->setFrame(input(far, run.type)), 0);
    EXPECT_LT(std::fabs(medianFlow(b)), kFarFlow);
    // Unchanged maps, in fisheye pixels, where both lenses blend.
    double worst = 0, sum = 0;
    long n = 0;
    for (int y = b.mapHeight / 9; y < 2 * b.mapHeight - b.mapHeight / 9; ++y) {
      if (y > b.mapHeight * 8 / 9 && y < b.mapHeight + b.mapHeight / 9) continue;
      for (int x = 0; x < b.mapWidth; ++x) {
        const float a = b.leftAlpha.at<float>(y % b.mapHeight, x);
        if (!(a > 0 && a < 1)) continue;
        const cv::Vec2f d = b.fish2SphereMap.at<cv::Vec2f>(y, x) - before.at<cv::Vec2f>(y, x);
        const double px = std::hypot(d[0] * far.cols, d[1] * far.rows);
        worst = std::max(worst, px);
        sum += px;
        ++n;
      }
    }
    std::printf("far: flow %.3f px, map change mean %.3f px, largest %.3f px\n", medianFlow(b), sum / n, worst);
    EXPECT_LT(sum / n, 0.2);
  }
  auto f = blender(run);
  SeamlessBlenderImpl& b = rig::impl(*f);
  const cv::Mat before = b.fish2SphereMap.clone();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f->setFrame(input(near, run.type)), 0);
  const double want = parallax::predictedDisparity(kNear, beltRho(b)), got = medianFlow(b);
  const double e0 = seamError(b, before, near), e1 = seamError(b, b.fish2SphereMap, near);
  std::printf("near: flow %.3f px (predicted %.3f), seam error %.2f -> %.2f\n", got, want, e0, e1);
  EXPECT_NEAR(std::fabs(got), want, kFlowTolerance * want);
  EXPECT_LT(got, 0);  // the left lens sees a near point past the seam, towards the right lens
  EXPECT_LE(e1, (1 - kSeamDrop) * e0);
}

TEST_P(Parallax, ApproachIsFollowedAndAStillStartsAfresh) {
  const Route run = GetParam();
  auto f = blender(run);
  SeamlessBlenderImpl& b = rig::impl(*f);
  const double rho = beltRho(b);
  double first = 0, last = 0, wantFirst = 0, wantLast = 0;
  cv::Mat lastFrame;
  for (int i = 0; i < 30; ++i) {
    const double distance = 12.0 / (1 + i * 11.0 / 29);  // 12 down to 1
    // The scene turns as well, so that every frame moves.
    lastFrame = sharedRig().frame(texture(), distance, 2.0 * i);
    ASSERT_EQ(f->setFrame(input(lastFrame, run.type)), 0);
    const double want = parallax::predictedDisparity(distance, rho), got = std::fabs(medianFlow(b));
    if (i == 0) first = got, wantFirst = want;
    last = got, wantLast = want;
  }
  std::printf("approach: flow %.2f -> %.2f px, predicted %.2f -> %.2f\n", first, last, wantFirst, wantLast);
  if (run.flow == OPTFLOWTYPE_DIS) {
    // The flow engine renews its estimate every few frames of a sequence.
    EXPECT_NEAR(last, wantLast, kFlowTolerance * wantLast);
    EXPECT_GE(last - first, 0.5 * (wantLast - wantFirst));
  } else {
    // The block stitcher keeps matches that still pass its checks; a new sequence measures afresh.
    f->resetDynamicStitcher();
    ASSERT_EQ(f->setFrame(input(lastFrame, run.type)), 0);
    EXPECT_NEAR(std::fabs(medianFlow(b)), wantLast, kFlowTolerance * wantLast);
  }
  // A far still after the near frames measures no flow of the sequence (the caller resets the
  // stitcher on a time jump).
  if (run.flow == OPTFLOWTYPE_DYNAMIC_STITCHER) f->resetDynamicStitcher();
  ASSERT_EQ(f->setImage(input(sharedRig().frame(texture(), kFar, 60.0), run.type)), 0);
  EXPECT_LT(std::fabs(medianFlow(b)), kFarFlow);
}

INSTANTIATE_TEST_SUITE_P(Blenders, Parallax,
                         testing::Values(Route{BGR_CPU, OPTFLOWTYPE_DIS}, Route{BGR_CPU, OPTFLOWTYPE_DYNAMIC_STITCHER},
                                         Route{NV12_CPU, OPTFLOWTYPE_DIS}, Route{NV12_CPU, OPTFLOWTYPE_DYNAMIC_STITCHER}),
                         [](const testing::TestParamInfo<Route>& i) {
                           return std::string(i.param.type == BGR_CPU ? "Bgr" : "Nv12") +
                                  (i.param.flow == OPTFLOWTYPE_DIS ? "Flow5" : "Flow4");
                         });

TEST(MapUpdater, ReproducesTheBlendersCorrection) {
  auto f = blender({NV12_CPU, OPTFLOWTYPE_DIS});
  SeamlessBlenderImpl& b = rig::impl(*f);
  const cv::Mat installed = b.fish2SphereMap.clone();
  ASSERT_EQ(f->setFrame(sharedRig().frame(texture(), kNear)), 0);
  AsyncMapUpdater updater(PLATFORM_CPU);
  updater.init(*f);
  auto& cpu = static_cast<AsyncMapUpdaterCpu&>(*updater.implementation);
  EXPECT_EQ(cv::Size(cpu.beltWidth, cpu.beltHeight), cv::Size(60, 1080));
  cv::Mat x, y;
  f->getFlow(x, y);
  updater.setFlow(x, y);
  cv::Mat copy = installed.clone();
  cv::Mat left = copy(b.lensMapRects[0]), right = copy(b.lensMapRects[1]);
  updater.updateFisheye2SphereMapUsingLastFlow(left, right);
  EXPECT_EQ(cv::norm(copy, b.fish2SphereMap, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(copy, installed, cv::NORM_INF), 0);
  // Swapped flows correct each lens with the other's flow.
  cv::Mat swapped = installed.clone();
  cv::Mat l2 = swapped(b.lensMapRects[0]), r2 = swapped(b.lensMapRects[1]);
  updater.setFlow(y, x);
  updater.updateFisheye2SphereMapUsingLastFlow(l2, r2);
  EXPECT_GT(cv::norm(swapped, copy, cv::NORM_INF), 0);

  // Another platform has no implementation and leaves the maps alone.
  AsyncMapUpdater none(PLATFORM_CUDA);
  EXPECT_FALSE(none.implementation);
  cv::Mat untouched = installed.clone();
  cv::Mat l3 = untouched(b.lensMapRects[0]), r3 = untouched(b.lensMapRects[1]);
  none.init(*f);
  none.setFlow(x, y);
  logged([&] { none.updateFisheye2SphereMapUsingLastFlow(l3, r3); });
  EXPECT_EQ(cv::norm(untouched, installed, cv::NORM_INF), 0);
  // Before a flow, nothing happens either.
  AsyncMapUpdater fresh(PLATFORM_CPU);
  EXPECT_EQ(static_cast<AsyncMapUpdaterCpu&>(*fresh.implementation).beltHeight, 3240);
  fresh.updateFisheye2SphereMapUsingLastFlow(l3, r3);
  EXPECT_EQ(cv::norm(untouched, installed, cv::NORM_INF), 0);
}

TEST(MetalRoute, InitialisesOnTheCpuAndRefusesFramesWithoutDevice) {
  std::unique_ptr<SeamlessBlender> f;
  EXPECT_NE(logged([&] { f = std::make_unique<SeamlessBlender>(METAL, PANOTYPE_PANORAMA); })
                .find("seamless blender type metal"),
            std::string::npos);
  f->setOptflowType(OPTFLOWTYPE_DYNAMIC_STITCHER);
  f->setSpeed(SPEED_FAST);
  EXPECT_EQ(f->init(rig::offsetOf(11)).code, 0);
  EXPECT_EQ(f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  const cv::Mat grey = sharedRig().frame(texture(), kFar);
  cv::Mat bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  EXPECT_EQ(f->setFrame(grey), -1);
  EXPECT_EQ(f->setFrame(bgr), -1);
  EXPECT_EQ(f->setFrame(grey, grey), -1);
  int r = 0;
  EXPECT_NE(logged([&] { r = f->setFrame(cv::Mat(4, 4, CV_8UC4)); }).find("invalid input image channel:4"),
            std::string::npos);
  EXPECT_EQ(r, -1);
  EXPECT_NE(logged([&] { r = f->setFrame(std::vector<cv::Mat>{}); }).find("setFrame invalid input"),
            std::string::npos);
  EXPECT_EQ(r, -1);
  // The maps stay those of the CPU initialisation.
  cv::Mat left;
  f->getLeftMap(left, MAPTYPE_STORED);
  EXPECT_EQ(left.size(), cv::Size(800, 400));
}

TEST(Threads, OneThreadAndAllAgree) {
  const cv::Mat near = sharedRig().frame(texture(), kNear);
  auto once = [&] {
    auto f = blender({BGR_CPU, OPTFLOWTYPE_DYNAMIC_STITCHER});
    EXPECT_EQ(f->setFrame(input(near, BGR_CPU)), 0);
    return rig::impl(*f).fish2SphereMap.clone();
  };
  const cv::Mat all = once();
  cv::Mat one;
  {
    const int threads = cv::getNumThreads();
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    cv::setNumThreads(1);
    one = once();
    cv::setNumThreads(threads);
  }
  EXPECT_EQ(cv::norm(all, one, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
