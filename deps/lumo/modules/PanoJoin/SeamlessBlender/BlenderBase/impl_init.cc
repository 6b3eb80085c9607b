// Construction and initialisation of the CPU seamless blender.
#include <tbb/parallel_invoke.h>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlenderImpl.h"
#include "blender_helpers.h"
#include "llog.h"
#include "optical_flow.h"

namespace zor {
namespace stitcher {

// Builds everything the per-frame path relies on. init parses the offset text, creates and
// configures the template blender, takes over its maps and alphas, then has getMapAndAlpha derive
// the belt maps that carry a belt pixel to a fisheye position. The flow engine and render bounds
// follow last, because they are sized from the belt rectangle found there. A failing step returns
// its error early, leaving the later members unset.
void SeamlessBlenderImpl::beforeInit() { templateBlender = std::make_shared<TemplateBlenderImpl>(); }

// The logo is held by the template blender, so it can only be given once beforeInit has run.
void SeamlessBlenderImpl::setLogoImage(cv::InputArray logo) {
  if (!templateBlender) {
    logNotSupported("setLogoImage", "setLogoImage before init, ignored");
    return;
  }
  templateBlender->setLogoImage(logo);
}

int SeamlessBlenderImpl::setFrame(const std::vector<lumo::GpuMem>&) {
  logNotSupported("setFrame", "not supported function:setFrame");
  return -1;
}

int SeamlessBlenderImpl::setFrame(void*, void*) {
  logNotSupported("setFrame", "metal share not support");
  return -1;
}

// Order matters throughout: settings go into the template blender before its init, its results are
// read after it, and belt data must exist before any flow setup.
lumo::aError SeamlessBlenderImpl::init(const std::string& text) {
  // This combination is only logged; initialisation carries on.
  if (blenderType == OPENCL2_SVM && (speed != SPEED_FAST || optflowType != OPTFLOWTYPE_DYNAMIC_STITCHER)) {
    LLogMessage("SeamlessBlenderImpl", "init", __LINE__, 3).self()
        << "lumo: opencl2 svm just support fast dynamic stich";
  }
  setOffset(text);
  const size_t two = 2;
  // Later code indexes lens 0 and lens 1 directly, so anything but exactly two entries in each
  // list ends with -10 before an object is made.
  if (lensTypes.size() != two || lensFovs.size() != two || circleCenterX.size() != two ||
      circleCenterY.size() != two || circleRadius.size() != two || eulerAngles[0].size() != two ||
      eulerAngles[1].size() != two || eulerAngles[2].size() != two || offsetImageWidths.size() != two ||
      offsetImageHeights.size() != two || lensCount != 2) {
    return lumo::aError(-10, "");
  }
  beforeInit();
  TemplateBlenderImpl& tb = *templateBlender;
  tb.setBlenderType(blenderType);
  tb.setPanoType(panoType);
  tb.setBlendAngle(blendAngle * blendAngleRate);
  tb.setTransformType(transformType);
  tb.setMapSize(mapWidth, mapHeight);
  tb.setColorAdjustment(colorAdjustment);
  tb.setColorAdjustMethod(colorAdjustMethod);
  tb.setSeamFinderFlag(seamFinderFlag);
  tb.setSmallestBlendAngle(smallestBlendAngle);
  tb.setFisheyeArrangement(fisheyeArrangement);
  tb.TARNVOStandUpFlag = standUpFlag;
  tb.TARNYUL2ColdShoeFlag = coldShoeFlag;
  tb.blendUsingFisheyeAlpha = blendUsingFisheyeAlpha;
  tb.blendUsingFisheyeMask = blendUsingFisheyeMask;
  tb.setDroneFlag(droneFlag);
  tb.setPoliceCamFlag(policeCamFlag);
  tb.bulletTimeVideoFlag = bulletTimeVideoFlag;
  lumo::aError result = tb.init(offsetString);
  // The code is handed on unchanged. The template blender stays assigned, but no maps have been
  // taken from it.
  if (result.code != 0) return result;

  fish2SphereMap = tb.getFisheye2SphereMap();
  tb.getLeftAlpha(leftTemplateAlpha);
  tb.getRightAlpha(rightTemplateAlpha);
  tb.getSphereAlphav(sphereAlphas);
  sphereMap = tb.getSphereMap();
  renderBoundFlag = tb.twoAlphaFlag;
  // Set after the template blender got its own blend angle and before the belt maps are built, so
  // only this class works with 28.
  if (aiBlendFlag) blendAngle = 28.f;
  getMapAndAlpha();

  if (optflowType == OPTFLOWTYPE_BLOCK_FLOW) {
    opticalFlow = std::make_shared<lumo::of::OpticalFlow>(lumo::of::kBlockFlow, false);
    opticalFlow->init(lumo::of::kBlockFlow, narrowBeltRect.width, narrowBeltRect.height);
  } else if (optflowType == OPTFLOWTYPE_DIS) {
    initDISFlow();
  }
  // Block flow gets no render bounds. The call comes after getMapAndAlpha since it reads the
  // narrow belt's width and the belt map's row count.
  if (optflowType == OPTFLOWTYPE_DYNAMIC_STITCHER || optflowType == OPTFLOWTYPE_DIS) initRenderBoundParams();
  if (aiBlendFlag) {
    // Marks pixels where both lenses contribute noticeably: a left alpha of 0.5 is inside, 0.05
    // and 0.95 are outside.
    cv::Mat mask = (leftAlpha > 0.1f) & (leftAlpha < 0.9f);
    tb.setBelt2SphereMap(line2SphereMap);
    tb.setBeltMaskInSphere(mask);
    tb.setBeltVerticalFov(beltVerticalFovBegin, beltVerticalFovEnd);
  }
  afterInit();
  return lumo::aError(0, "");
}

// Creates the sphere-sized alphas and position map and the belt-sized maps and flows, then fills
// both lenses' belt maps. It needs fish2SphereMap to hold both lenses already.
void SeamlessBlenderImpl::getMapAndAlpha() {
  // Pixels outside the left band belong to the right lens alone.
  leftAlpha = cv::Mat::zeros(mapHeight, mapWidth, CV_32FC1);
  getLeftSphereAlpha(leftAlpha, 1);
  // The two weights add up to 1 everywhere: a left alpha of 0.3 leaves 0.7 for the right lens.
  rightAlpha = 1.0 - leftAlpha;
  line2SphereMap.create(mapHeight, mapWidth, CV_32FC2);
  // create keeps an existing buffer of the same shape, so old positions have to be cleared by
  // hand.
  line2SphereMap.setTo(cv::Scalar::all(0));
  leftFisheye2LineMap.create(beltHeight, beltWidth, CV_32FC2);
  rightFisheye2LineMap.create(beltHeight, beltWidth, CV_32FC2);
  leftSphere2LineMap = cv::Mat::zeros(beltHeight, beltWidth, CV_32FC2);
  rightSphere2LineMap = cv::Mat::zeros(beltHeight, beltWidth, CV_32FC2);
  // Zero flow means no displacement, which is also what stays outside a narrow belt.
  flowX = cv::Mat::zeros(beltHeight, beltWidth, CV_32FC2);
  flowY = cv::Mat::zeros(beltHeight, beltWidth, CV_32FC2);
  lensMapRects.clear();
  // Lens i occupies the rows from i * mapHeight on: with a height of 960 the second lens starts at
  // row 960.
  for (int i = 0; i < lensCount; ++i) lensMapRects.emplace_back(0, i * mapHeight, mapWidth, mapHeight);
  narrowBeltRect = cv::Rect(0, 0, leftFisheye2LineMap.cols, leftFisheye2LineMap.rows);
  if (needNarrowBeltForDynamicStitch() && optflowType == OPTFLOWTYPE_DYNAMIC_STITCHER) {
    const int t = lensTypes[0];
    const float f = (t == 27 || t == 64 || t == 77) ? 15.f : t == 52 ? 10.f : 8.f;
    // Uses the belt's vertical pixels per degree for its width, f being in degrees. With f 15, a
    // span of 240 degrees and a height of 1600, w is 100; in a belt 400 wide the rectangle starts
    // at column 150.
    const int w = static_cast<int>(static_cast<float>(beltHeight) * (f / (beltVerticalFovEnd - beltVerticalFovBegin)));
    narrowBeltRect = cv::Rect((beltWidth - w) / 2, 0, w, beltHeight);
  }
  // The tasks write separate matrices, and line2SphereMap and leftAlpha are touched by the left
  // one alone, so no lock is needed. Inside a task the sphere positions must be ready before
  // mergeBeltMap reads them.
  tbb::parallel_invoke(
      [&] {
        const cv::Mat lens = fish2SphereMap(lensMapRects[0]);
        getLeftSphere2LineMap(leftSphere2LineMap, 0);
        // Chains belt to sphere and sphere to fisheye into one map, so a frame needs a single
        // lookup per belt pixel.
        mergeBeltMap(leftSphere2LineMap, lens, leftFisheye2LineMap);
        getLeftLine2SphereMap(line2SphereMap, leftAlpha, 0);
      },
      [&] {
        const cv::Mat lens = fish2SphereMap(lensMapRects[1]);
        getRightSphere2LineMap(rightSphere2LineMap, 1);
        mergeBeltMap(rightSphere2LineMap, lens, rightFisheye2LineMap);
      });
  filterFisheye2LineMap(leftFisheye2LineMap, rightFisheye2LineMap);
}

// Replaces any earlier engine, which discards its history; resetOpticalFlow relies on this. All
// options are set before the engine's init at the end.
void SeamlessBlenderImpl::initDISFlow() {
  opticalFlow = std::make_shared<lumo::of::OpticalFlow>(lumo::of::kFDS, false);
  // Degrees per belt row. Dividing an angle by it gives pixels: with 240 degrees over 2400 rows d
  // is 0.1, and the limits below are about 7.4 and 14.8 pixels.
  const float d = (beltVerticalFovEnd - beltVerticalFovBegin) / static_cast<float>(leftFisheye2LineMap.rows);
  opticalFlow->setMaxDisparity({static_cast<float>(narrowBeltRect.width), 0.7407f / d},
                               {1.4814f / d, 0.7407f / d});
  if (stitchModeOfDIS == lumo::StitchModeOfDIS_Short) {
    opticalFlow->setTemporalMedianFilterLevelInDIS(lumo::of::kTemporalFilterShort);
  } else if (stitchModeOfDIS == lumo::StitchModeOfDIS_Long) {
    opticalFlow->setTemporalMedianFilterLevelInDIS(lumo::of::kTemporalFilterLong);
  }
  opticalFlow->blurSigma = 0.8f;
  if (realTimeRunning) opticalFlow->setPatchStrideInDIS(4);
  if (!lensTypes.empty() && lensTypes[0] == 64) opticalFlow->setUseLowTextureConstraintInDIS(true, 800.f);
  opticalFlow->init(lumo::of::kFDS, 0, 0);
}

// Derives the belt area chooseAlphaIndex watches. Without a second alpha set there is nothing to
// choose, and the bounds keep their earlier values.
void SeamlessBlenderImpl::initRenderBoundParams() {
  if (!renderBoundFlag) return;
  const float d = (beltVerticalFovEnd - beltVerticalFovBegin) / static_cast<float>(leftFisheye2LineMap.rows);
  // Row of the 59 degree position, rounded by adding 0.5. With a belt starting at 0 degrees and d
  // 0.1, top is 590, span 740 and the bottom 1330.
  const int top = static_cast<int>((59.f - beltVerticalFovBegin) / d + 0.5f);
  const int span = static_cast<int>(74.f / d + 0.5f);
  const int w = narrowBeltRect.width;
  // Lies 4.44 degrees right of the middle: for w 300 and d 0.1 it is 194, and its mirror image w -
  // left is 106. So renderBoundLeft is the larger column of the two.
  const int left = static_cast<int>(static_cast<float>(w) * 0.5f + 4.44f / d + 0.5f);
  // The alpha edges are taken at the middle row of the area, row 960 in that example.
  calcLineAlphaEdge(top + span / 2, lineAlphaEdgeBegin, lineAlphaEdgeEnd, lineAlphaEdgeWeight);
  renderBoundLeft = left;
  renderBoundRight = w - left;
  renderBoundTop = top;
  renderBoundBottom = top + span;
}

}  // namespace stitcher
}  // namespace zor
