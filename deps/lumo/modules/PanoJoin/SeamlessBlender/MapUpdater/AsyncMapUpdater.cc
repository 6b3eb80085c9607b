/*
 * Reworks pairs of fisheye-to-sphere maps with a stored flow instead of measuring a new one. The
 * outer class forwards to the CPU implementation and does nothing on another platform. After init
 * has supplied the belt geometry and setFlow the flow, the update can run on one map pair after
 * another.
 */
#include "AsyncMapUpdater.h"

#include <tbb/parallel_invoke.h>

#include "SeamlessBlender.h"
#include "SeamlessBlenderImpl.h"
#include "llog.h"

namespace zor {
namespace stitcher {

AsyncMapUpdater::AsyncMapUpdater(PLATFORM p) : platform(p) {
  if (p == PLATFORM_CPU) implementation = std::make_shared<AsyncMapUpdaterCpu>();
}

void AsyncMapUpdater::init(SeamlessBlender& blender) {
  if (implementation) implementation->init(blender);
}

void AsyncMapUpdater::setFlow(cv::InputArray first, cv::InputArray second) {
  if (implementation) implementation->setFlow(first, second);
}

void AsyncMapUpdater::updateFisheye2SphereMapUsingLastFlow(cv::InputOutputArray left, cv::InputOutputArray right) {
  if (!implementation) {
    LLogMessage("AsyncMapUpdater", "updateFisheye2SphereMapUsingLastFlow", __LINE__, 1).self()
        << "not supported function:updateFisheye2SphereMapUsingLastFlow";
    return;
  }
  implementation->updateFisheye2SphereMapUsingLastFlow(left, right);
}

void AsyncMapUpdaterCpu::init(SeamlessBlender& blender) {
  blender.getLine2SphereMap(line2SphereMap);
  blender.getSphere2LineMap(leftSphere2LineMap, rightSphere2LineMap);
  blender.getLeftAlpha(leftAlpha);
  blender.getRightAlpha(rightAlpha);
  // A blender without an implementation leaves both sizes as they were, which is 180 by 3240 on a
  // fresh object.
  blender.getBeltSize(beltWidth, beltHeight);
}

void AsyncMapUpdaterCpu::init(cv::InputArray leftS2L, cv::InputArray rightS2L, cv::InputArray l2s,
                              cv::InputArray left, cv::InputArray right, int width, int height) {
  // getMat on a cv::Mat copies the header, not the pixels, so later writes to the caller's
  // matrices change the geometry used here.
  leftSphere2LineMap = leftS2L.getMat();
  rightSphere2LineMap = rightS2L.getMat();
  line2SphereMap = l2s.getMat();
  leftAlpha = left.getMat();
  rightAlpha = right.getMat();
  beltWidth = width;
  beltHeight = height;
}

void AsyncMapUpdaterCpu::setFlow(cv::InputArray first, cv::InputArray second) {
  // The first flow goes to the right map and the second to the left one. Both share the caller's
  // pixels when given as cv::Mat.
  flowX = first.getMat();
  flowY = second.getMat();
}

void AsyncMapUpdaterCpu::updateFisheye2SphereMapUsingLastFlow(cv::InputOutputArray leftArray,
                                                               cv::InputOutputArray rightArray) {
  cv::Mat& left = leftArray.getMatRef();
  cv::Mat& right = rightArray.getMatRef();
  // Before init or setFlow there is nothing to apply.
  if (leftSphere2LineMap.empty() || rightSphere2LineMap.empty() || line2SphereMap.empty() || flowX.empty() ||
      flowY.empty() || left.empty() || right.empty() || left.type() != CV_32FC2 || right.type() != CV_32FC2) {
    return;
  }
  // create keeps a buffer whose size and type already fit, so on a repeat call the belts hold the
  // previous pair's values until they are zeroed.
  leftFisheye2LineMap.create(beltHeight, beltWidth, CV_32FC2);
  rightFisheye2LineMap.create(beltHeight, beltWidth, CV_32FC2);
  leftFisheye2LineMap.setTo(cv::Scalar::all(0));
  rightFisheye2LineMap.setTo(cv::Scalar::all(0));
  // Has to finish before the two tasks start, because they overwrite left and right.
  SeamlessBlenderImpl::getFisheye2LineMap(left, right, leftSphere2LineMap, rightSphere2LineMap, leftFisheye2LineMap,
                                          rightFisheye2LineMap);
  tbb::parallel_invoke(
      [&] {
        SeamlessBlenderImpl::getLeftLineSphereMap(leftFisheye2LineMap, flowY, leftAlpha, line2SphereMap, left, 0);
      },
      [&] {
        SeamlessBlenderImpl::getRightLineSphereMap(rightFisheye2LineMap, flowX, rightAlpha, line2SphereMap, right,
                                                   0);
      });
}

}  // namespace stitcher
}  // namespace zor
