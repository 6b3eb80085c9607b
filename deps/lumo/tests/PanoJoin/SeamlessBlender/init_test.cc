// Initialisation of the CPU seamless blender: processed belt, flow engine set-up, render bounds,
// belt geometry and masks, and the dynamic stitcher's set-up by lens type.
#include <cmath>

#include <gtest/gtest.h>

#include "SeamlessBlenderNV12.h"
#include "optical_flow.h"
#include "seam_rig.h"

namespace zor {
namespace stitcher {
namespace {

TEST(SeamlessBlenderInit, ProcessedBeltByLensTypeSpeedAndFlow) {
  struct Case {
    int lensType;
    SPEED speed;
    OPTFLOWTYPE flow;
    cv::Rect rect;
  } cases[] = {
      {27, SPEED_FULL, OPTFLOWTYPE_DYNAMIC_STITCHER, {29, 0, 121, 3240}},
      {27, SPEED_FAST, OPTFLOWTYPE_DYNAMIC_STITCHER, {10, 0, 40, 1080}},
      {52, SPEED_FULL, OPTFLOWTYPE_DYNAMIC_STITCHER, {49, 0, 81, 3240}},
      {17, SPEED_FULL, OPTFLOWTYPE_DYNAMIC_STITCHER, {58, 0, 64, 3240}},
      {27, SPEED_FULL, OPTFLOWTYPE_DIS, {0, 0, 180, 3240}},
      {27, SPEED_FULL, OPTFLOWTYPE_BLOCK_FLOW, {0, 0, 180, 3240}},
      {11, SPEED_FULL, OPTFLOWTYPE_DYNAMIC_STITCHER, {0, 0, 180, 3240}},
  };
  for (const Case& c : cases) {
    auto f = rig::ready({c.lensType, c.flow, c.speed, 400, 200}, NV12_CPU);
    SeamlessBlenderImpl& b = rig::impl(*f);
    EXPECT_EQ(b.narrowBeltRect, c.rect) << c.lensType << " " << c.speed << " " << c.flow;
    EXPECT_EQ(b.opticalFlow != nullptr, c.flow != OPTFLOWTYPE_DYNAMIC_STITCHER);
    EXPECT_EQ(cv::countNonZero(b.flowX.reshape(1)), 0);
    EXPECT_EQ(b.flowX.size(), cv::Size(b.beltWidth, b.beltHeight));
  }
}

TEST(SeamlessBlenderInit, FlowEngineLimitsAndRenderBounds) {
  auto f = rig::ready({11, OPTFLOWTYPE_DIS, SPEED_FULL, 400, 200});
  const lumo::of::OpticalFlow& of = *rig::impl(*f).opticalFlow;
  EXPECT_TRUE(of.useMaxDisparity);
  EXPECT_FLOAT_EQ(of.maxNegativeDisparity[0], 180.f);
  EXPECT_NEAR(of.maxNegativeDisparity[1], 6.0f, 1e-3);
  EXPECT_NEAR(of.maxPositiveDisparity[0], 12.0f, 2e-3);
  EXPECT_NEAR(of.maxPositiveDisparity[1], 6.0f, 1e-3);
  EXPECT_FLOAT_EQ(of.blurSigma, 0.8f);
  EXPECT_EQ(of.temporalFilterLevel, lumo::of::kTemporalFilterShort);
  // Without the render-bound flag the bounds stay unset.
  EXPECT_FALSE(rig::impl(*f).renderBoundFlag);
  EXPECT_EQ(rig::impl(*f).renderBoundTop, -1);
  EXPECT_EQ(rig::impl(*f).renderBoundBottom, -1);

  // Lens type 33 gives the template blender a second alpha set, and so render bounds.
  auto g = rig::ready({33, OPTFLOWTYPE_DYNAMIC_STITCHER, SPEED_FULL, 400, 200});
  SeamlessBlenderImpl& b = rig::impl(*g);
  ASSERT_TRUE(b.renderBoundFlag);
  EXPECT_EQ(b.sphereAlphas.size(), 2u);
  EXPECT_EQ(b.renderBoundTop, 2098);
  EXPECT_EQ(b.renderBoundBottom, 2098 + 599);
  EXPECT_EQ(b.renderBoundLeft, 126);
  EXPECT_EQ(b.renderBoundRight, 54);
  int edge = 0, count = 0;
  float weight = -7.f;
  b.calcLineAlphaEdge(2397, edge, count, weight);
  EXPECT_EQ(edge, b.lineAlphaEdgeBegin);
  EXPECT_EQ(count, b.lineAlphaEdgeEnd);
  EXPECT_EQ(weight, b.lineAlphaEdgeWeight);
  EXPECT_GE(edge, 0);
  EXPECT_EQ(edge + count, b.beltWidth);
}

TEST(SeamlessBlenderInit, RefusalsAndTheAiBlendAngle) {
  auto f = rig::make({});
  EXPECT_EQ(f->init("1_450.000_500.000_500.000_0.000_0.000_0.000_1000_1000_3113").code, -10);
  EXPECT_FALSE(rig::impl(*f).templateBlender);
  EXPECT_EQ(f->init("not an offset").code, -10);

  auto g = rig::make({11, OPTFLOWTYPE_DYNAMIC_STITCHER, SPEED_FULL, 400, 200});
  SeamlessBlenderImpl& b = rig::impl(*g);
  b.setAIBlendFlag(true);
  ASSERT_EQ(g->init(rig::offsetOf(11)).code, 0);
  EXPECT_EQ(b.templateBlender->blendAngle, 16.f);
  EXPECT_EQ(b.blendAngle, 28.f);
  EXPECT_EQ(b.beltWidth, 180);
  EXPECT_EQ(b.templateBlender->belt2SphereMap.data, b.line2SphereMap.data);
  EXPECT_GT(cv::countNonZero(b.templateBlender->beltMaskInSphere), 0);
}

// Shortest distance of two panorama columns on a wrapping row.
float columnDistance(float a, float b, int width) {
  const float d = std::fabs(a - b);
  return std::min(d, width - d);
}

TEST(SeamlessBlenderGeometry, LeftAndRightBeltMapsAgreeForTwoLenses) {
  for (int pano : {0, 1, 2}) {
    SeamlessBlenderNV12 b;
    b.lensCount = 2;
    b.panoType = static_cast<PANOTYPE>(pano);
    b.setSpeed(SPEED_FAST);
    cv::Mat l(b.beltHeight, b.beltWidth, CV_32FC2), r(b.beltHeight, b.beltWidth, CV_32FC2);
    b.getLeftSphere2LineMap(l, 0);
    b.getRightSphere2LineMap(r, 1);
    float worst = 0;
    for (int y = 0; y < l.rows; ++y)
      for (int x = 0; x < l.cols; ++x) {
        const cv::Vec2f p = l.at<cv::Vec2f>(y, x), q = r.at<cv::Vec2f>(y, x);
        worst = std::max({worst, columnDistance(p[0], q[0], b.mapWidth), std::fabs(p[1] - q[1])});
      }
    EXPECT_LT(worst, 2e-3f) << "pano type " << pano;
    // The middle column lies on the seam plane: at seam angle 90 on the equator, a quarter turn
    // from the seam's yaw.
    const float delta = 400.f / (l.rows - 1);
    const cv::Vec2f mid = l.at<cv::Vec2f>(static_cast<int>(std::lround(290 / delta)), (l.cols - 1) / 2);
    EXPECT_NEAR(columnDistance(mid[0], pano == 0 ? 200.f : pano == 1 ? 400.f : 0.f, b.mapWidth), 0, 1) << pano;
    EXPECT_NEAR(mid[1], (b.mapHeight - 1) / 2.f, 1) << pano;
  }
}

TEST(SeamlessBlenderGeometry, BeltToSphereInvertsSphereToBeltInTheBand) {
  auto f = rig::ready({11, OPTFLOWTYPE_DYNAMIC_STITCHER, SPEED_FULL});
  SeamlessBlenderImpl& b = rig::impl(*f);
  float worst = 0;
  long n = 0;
  const float rowsPerDegree = (b.beltHeight - 1) / (b.beltVerticalFovEnd - b.beltVerticalFovBegin);
  for (int y = b.mapHeight / 10; y < b.mapHeight * 9 / 10; ++y) {
    for (int x = 0; x < b.mapWidth; ++x) {
      const float a = b.leftAlpha.at<float>(y, x);
      if (!(a > 0 && a < 1)) continue;
      const cv::Vec2f p = b.line2SphereMap.at<cv::Vec2f>(y, x);
      // Within the middle turn of the belt, never its overlaps.
      EXPECT_GE(p[1], 20 * rowsPerDegree - 1);
      EXPECT_LE(p[1], 380 * rowsPerDegree + 1);
      cv::Vec2f back;
      Transform::slerp00(b.leftSphere2LineMap, p, back, 2);
      worst = std::max({worst, columnDistance(back[0], x, b.mapWidth), std::fabs(back[1] - y)});
      ++n;
    }
  }
  EXPECT_GT(n, 1000);
  EXPECT_LT(worst, 0.01f);
}

TEST(SeamlessBlenderGeometry, BandNarrowsTowardsTheNadirOnlyForTarnLenses) {
  // Longitude width of the blend band on a row at polar angle phi: 2m / sin(phi).
  auto bandDegrees = [](const SeamlessBlenderImpl& b, double phi) {
    const int y = static_cast<int>(std::lround(phi / 180 * (b.mapHeight - 1)));
    int n = 0;
    for (int x = 0; x < b.mapWidth; ++x) {
      const float a = b.leftAlpha.at<float>(y, x);
      n += a > 0 && a < 1;
    }
    return n / 2.0 * 360.0 / b.mapWidth * std::sin(phi * CV_PI / 180);
  };
  for (int lensType : {13, 17, 11}) {
    auto f = rig::ready({lensType, OPTFLOWTYPE_DIS, SPEED_FAST});
    const SeamlessBlenderImpl& b = rig::impl(*f);
    const double tarn = lensType != 11;
    EXPECT_NEAR(bandDegrees(b, 90), 16, 1.0) << lensType;
    // z = -0.5: m = 8 + (8 - 1) * -0.5 for the Tarn lenses.
    EXPECT_NEAR(bandDegrees(b, 120), tarn ? 9 : 16, 1.0) << lensType;
    cv::Mat sum = b.leftAlpha + b.rightAlpha;
    double lo, hi;
    cv::minMaxLoc(sum, &lo, &hi);
    EXPECT_NEAR(lo, 1, 1e-6);
    EXPECT_NEAR(hi, 1, 1e-6);
  }
}

TEST(SeamlessBlenderGeometry, JumpsCutTheBeltMaps) {
  // Rows of 8 elements, middle hc = 4: a jump of x above 0.005 cuts outward from it.
  auto rowOf = [](std::initializer_list<float> xs) {
    cv::Mat m(1, static_cast<int>(xs.size()), CV_32FC2);
    int i = 0;
    for (float x : xs) m.at<cv::Vec2f>(0, i++) = cv::Vec2f(x, 0.5f);
    return m;
  };
  struct Case {
    cv::Mat left, right;
    std::vector<float> leftX, rightX;
  } cases[] = {
      {rowOf({.1f, .101f, .102f, .103f, .104f, .105f, .106f, .107f}),
       rowOf({.1f, .101f, .102f, .103f, .104f, .105f, .106f, .107f}),
       {.1f, .101f, .102f, .103f, .104f, .105f, .106f, .107f},
       {.1f, .101f, .102f, .103f, .104f, .105f, .106f, .107f}},
      {rowOf({.1f, .101f, .102f, .103f, .104f, .3f, .301f, .302f}),
       rowOf({.4f, .401f, .8f, .801f, .802f, .803f, .804f, .805f}),
       {.1f, .101f, .102f, .103f, .104f, -20, -20, -20},
       {-20, -20, .8f, .801f, .802f, .803f, .804f, .805f}},
      {rowOf({.1f, .101f, .102f, .103f, .104f, .105f, .106f, .5f}),
       rowOf({.1f, .101f, .102f, .103f, .104f, .105f, .9f, .901f}),
       {.1f, .101f, .102f, .103f, .104f, .105f, .106f, -20},
       {.1f, .101f, .102f, .103f, .104f, .105f, .9f, .901f}},
  };
  for (Case& c : cases) {
    SeamlessBlenderImpl::filterFisheye2LineMap(c.left, c.right);
    for (int i = 0; i < 8; ++i) {
      EXPECT_FLOAT_EQ(c.left.at<cv::Vec2f>(0, i)[0], c.leftX[i]) << i;
      EXPECT_FLOAT_EQ(c.right.at<cv::Vec2f>(0, i)[0], c.rightX[i]) << i;
    }
  }
}

// A blender with belt fields set by hand: 400 rows over -200..200, so one row per degree.
void handBelt(SeamlessBlenderImpl& b, int lensType, int width = 60) {
  b.lensTypes = {static_cast<Lens::LENSTYPE>(lensType), static_cast<Lens::LENSTYPE>(lensType)};
  b.lensCount = 2;
  b.beltHeight = 400;
  b.beltWidth = width;
  b.narrowBeltRect = cv::Rect(0, 0, width, 400);
  b.leftFisheye2LineMap = cv::Mat(400, width, CV_32FC2, cv::Scalar(0.5, 0.5));
  b.rightFisheye2LineMap = b.leftFisheye2LineMap.clone();
}

TEST(SeamlessBlenderBelt, HandAndColdShoeRows) {
  using R = std::vector<cv::Vec<int, 2>>;
  struct Case {
    int coldShoe;
    bool standUp, bulletTime;
    R hand, shoe;
  } cases[] = {
      {0, false, false, {{10, 30}, {370, 390}}, {}},
      {1, false, false, {{10, 78}, {322, 390}}, {{20, 78}, {322, 380}}},
      {2, false, false, {{10, 30}, {322, 390}}, {{322, 380}}},
      {3, false, false, {{10, 78}, {370, 390}}, {{20, 78}}},
      {0, true, false, {{10, 30}, {370, 390}}, {}},
      {0, false, true, {{190, 210}}, {}},
  };
  for (const Case& c : cases) {
    SeamlessBlenderNV12 b;
    handBelt(b, 71);
    b.coldShoeFlag = c.coldShoe;
    b.standUpFlag = c.standUp;
    b.bulletTimeVideoFlag = c.bulletTime;
    if (c.standUp) b.beltVerticalFovBegin = -290, b.beltVerticalFovEnd = 110;
    if (c.bulletTime) b.beltVerticalFovBegin = -380, b.beltVerticalFovEnd = 20;
    R hand, shoe;
    b.calcDynamicStitcherHandConstrainstRanges(hand);
    b.calcCodeShoeRangesInBelt(shoe);
    EXPECT_EQ(hand, c.hand) << c.coldShoe << c.standUp << c.bulletTime;
    EXPECT_EQ(shoe, c.shoe) << c.coldShoe << c.standUp << c.bulletTime;
  }
}

TEST(SeamlessBlenderBelt, ValidRegionMasks) {
  SeamlessBlenderNV12 b;
  handBelt(b, 33, 40);
  // Elements exactly at 1 are valid, at 0 not.
  b.leftFisheye2LineMap.at<cv::Vec2f>(0, 0) = cv::Vec2f(1.f, 1.f);
  b.rightFisheye2LineMap.at<cv::Vec2f>(399, 39) = cv::Vec2f(0.f, 0.5f);
  std::vector<cv::Mat> masks;
  b.calcLineImageMask(b.leftFisheye2LineMap, b.rightFisheye2LineMap, masks, false, false);
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks[0].at<uint8_t>(0, 0), 255);
  EXPECT_EQ(masks[1].at<uint8_t>(399, 39), 0);
  // The camera body: seam angles 40 to 152, right of the middle in mask 0, left of it in mask 1.
  const int x = static_cast<int>(4.f + 20.f + 0.5f);
  EXPECT_EQ(masks[0].at<uint8_t>(240, x), 0);
  EXPECT_EQ(masks[0].at<uint8_t>(240, x - 1), 255);
  EXPECT_EQ(masks[0].at<uint8_t>(239, 39), 255);
  EXPECT_EQ(masks[0].at<uint8_t>(240 + 111, 39), 0);
  EXPECT_EQ(masks[0].at<uint8_t>(240 + 112, 39), 255);
  EXPECT_EQ(masks[1].at<uint8_t>(240, 0), 0);
  EXPECT_EQ(masks[1].at<uint8_t>(240, 40 - x - 1), 0);
  EXPECT_EQ(masks[1].at<uint8_t>(240, 40 - x), 255);
  // A drone keeps the body rectangle.
  b.droneFlag = true;
  b.calcLineImageMask(b.leftFisheye2LineMap, b.rightFisheye2LineMap, masks, false, false);
  EXPECT_EQ(masks[0].at<uint8_t>(240, 39), 255);

  // A narrow strip for lens type 17 (8 degrees = 8 columns here), cut in mask 0 only; the
  // intersection carries it and shares one buffer.
  SeamlessBlenderNV12 s;
  handBelt(s, 17, 40);
  s.calcLineImageMask(s.leftFisheye2LineMap, s.rightFisheye2LineMap, masks, true, false);
  EXPECT_EQ(masks[0].data, masks[1].data);
  EXPECT_EQ(cv::countNonZero(masks[0].row(100)), 8);
  EXPECT_EQ(masks[0].at<uint8_t>(100, 16), 255);
  EXPECT_EQ(masks[0].at<uint8_t>(100, 15), 0);
  masks[1].at<uint8_t>(5, 20) = 7;
  EXPECT_EQ(masks[0].at<uint8_t>(5, 20), 7);

  // Erosion by 9 x 9 takes four pixels off an invalid border column.
  SeamlessBlenderNV12 e;
  handBelt(e, 11, 40);
  e.leftFisheye2LineMap.col(39).setTo(cv::Scalar(-20, -20));
  e.calcLineImageMask(e.leftFisheye2LineMap, e.rightFisheye2LineMap, masks, true, true);
  EXPECT_EQ(cv::countNonZero(masks[0].row(200)), 35);
}

TEST(SeamlessBlenderBelt, DynamicStitcherSetUpByLensType) {
  struct Case {
    int lensType;
    bool police;
    int cols, minRegion;
    float angle, maxNorm;  // maxNorm in units of s
  } cases[] = {
      {17, false, 3, 4, 0.997f, 0},  {78, false, 3, 3, 0.997f, 0}, {27, false, 7, 3, 0.99f, 28},
      {77, false, 7, 3, 0.99f, 25},  {77, true, 7, 3, 0.99f, 25},  {71, false, 7, 3, 0.99f, 28},
      {11, true, 7, 3, 0.99f, 28},   {11, false, 7, 3, 0.87f, 0},  {64, false, 7, 3, 0.87f, 30},
      {39, false, 7, 4, 0.87f, 0},
  };
  for (const Case& c : cases) {
    auto f = rig::make({c.lensType, OPTFLOWTYPE_DYNAMIC_STITCHER, SPEED_FAST, 400, 200});
    f->setPoliceCamFlag(c.police);
    ASSERT_EQ(f->init(rig::offsetOf(c.lensType)).code, 0);
    ASSERT_EQ(f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
    const SeamlessBlenderImpl& b = rig::impl(*f);
    const DynamicSticher& d = b.dynamicStitcher;
    const float s = 0.37037036f / (400.f / 1080.f);
    EXPECT_TRUE(b.dynamicStitcherReady);
    // The stitcher may add an edge block to its grid; the block width shows the count it got.
    EXPECT_EQ(d.blockWidth, b.narrowBeltRect.width / c.cols) << c.lensType;
    EXPECT_EQ(d.minDisRegionSize, c.minRegion) << c.lensType;
    EXPECT_FLOAT_EQ(d.angleConsisThre, c.angle) << c.lensType;
    if (c.maxNorm > 0) EXPECT_NEAR(d.maxDisNorm, c.maxNorm * s, 1e-4) << c.lensType;
    EXPECT_EQ(d.excludedRanges.size(), 2u) << c.lensType;
  }
  // Without hand exclusion, or on a drone, no excluded rows.
  auto f = rig::ready({11, OPTFLOWTYPE_DYNAMIC_STITCHER, SPEED_FAST, 400, 200});
  f->setDroneFlag(true);
  ASSERT_EQ(f->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  EXPECT_TRUE(rig::impl(*f).dynamicStitcher.excludedRanges.empty());
}

TEST(SeamlessBlenderBelt, DynamicStitcherRefusesMissingBeltMaps) {
  SeamlessBlenderNV12 b;
  EXPECT_EQ(b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, -5);
  handBelt(b, 11);
  b.leftFisheye2LineMap.setTo(cv::Scalar(0, 0.5));  // right map valid, left x all zero
  EXPECT_EQ(b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, -5);
  EXPECT_FALSE(b.dynamicStitcherReady);
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
