// Fisheye-to-belt maps from installed fisheye-to-sphere maps, and colour belt images on request.
#include <tbb/parallel_invoke.h>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlenderImpl.h"
#include "blender_helpers.h"
#include "belt_sampling.h"
#include "llog.h"

namespace zor {
namespace stitcher {

// Builds the lookup from belt to lens picture and reads colour belts through it. For each lens the
// sphere-to-line map is merged with that lens's part of the sphere map, then both results are
// filtered as a pair. getBeltImages crops these maps to narrowBeltRect and samples each lens, so
// it gives nothing until they exist. The oversampling test sends the samples through a finer
// buffer first: multiResMatchFlag is enough alone, while accuracy level 1 counts only below
// SPEED_FULL.
bool SeamlessBlenderImpl::oversampling() const {
  return multiResMatchFlag || (beltImgAccuracyLevel == 1 && speed != SPEED_FULL);
}

// Scales the full belt by the share of the working belt that the narrow one covers, cutting
// fractions off. With a full belt of 180 by 3240, a working belt of 90 by 1620 and a narrow one of
// 45 by 1620, the result is 90 by 3240.
cv::Size SeamlessBlenderImpl::oversampledSize() const {
  const cv::Rect& R = narrowBeltRect;
  return cv::Size(static_cast<int>(static_cast<float>(fullBeltWidth) *
                                   (static_cast<float>(R.width) / static_cast<float>(beltWidth))),
                  static_cast<int>(static_cast<float>(fullBeltHeight) *
                                   (static_cast<float>(R.height) / static_cast<float>(beltHeight))));
}

void SeamlessBlenderImpl::getFisheye2LineMap() {
  if (lensMapRects.size() != 2) {
    LLogMessage("SeamlessBlenderImpl", "getFisheye2LineMap", __LINE__, 3).self() << "mapROI is not initialized";
    return;
  }
  // The two crops are headers on fish2SphereMap, so no map data is copied.
  getFisheye2LineMap(fish2SphereMap(lensMapRects[0]), fish2SphereMap(lensMapRects[1]), leftSphere2LineMap,
                     rightSphere2LineMap, leftFisheye2LineMap, rightFisheye2LineMap);
}

void SeamlessBlenderImpl::getFisheye2LineMap(const cv::Mat& leftSphere, const cv::Mat& rightSphere,
                                             const cv::Mat& leftS2L, const cv::Mat& rightS2L, cv::Mat& leftOut,
                                             cv::Mat& rightOut) {
  // The merges write to different outputs and can run side by side. parallel_invoke returns after
  // both have ended, which the filter on the next line relies on.
  tbb::parallel_invoke([&] { mergeBeltMap(rightS2L, rightSphere, rightOut); }, [&] { mergeBeltMap(leftS2L, leftSphere, leftOut); });
  filterFisheye2LineMap(leftOut, rightOut);
}

void SeamlessBlenderImpl::getBeltImages(cv::InputArray leftIn, cv::InputArray rightIn, cv::InputOutputArray left,
                                        cv::InputOutputArray right) {
  std::vector<cv::Mat> images;
  if (!collectPair(leftIn, rightIn, images)) {
    LLogMessage("SeamlessBlenderImpl", "getBeltImages", __LINE__, 1).self() << "getBeltImages" << "wrong input!";
    return;
  }
  if (fisheyeArrangement == FISHEYEARRANGEMENT_ONE_IMAGE || images[0].channels() != 3) return;
  const cv::Mat& l = images[0];
  // Only the split arrangement has a picture per lens. Otherwise both lenses are read from the
  // first picture, and the maps alone tell them apart.
  const cv::Mat& r = fisheyeArrangement == FISHEYEARRANGEMENT_SPLIT ? images[1] : images[0];
  if (l.empty() || r.empty() || r.channels() != 3) return;
  const cv::Rect R = narrowBeltRect;
  if (leftFisheye2LineMap.empty() || R.area() == 0) return;
  // The left size stands for both, because the two images are always allocated together here.
  if (leftColorBeltImage.size() != R.size()) {
    leftColorBeltImage = cv::Mat::zeros(R.height, R.width, CV_8UC3);
    rightColorBeltImage = cv::Mat::zeros(R.height, R.width, CV_8UC3);
  }
  const cv::Mat leftView = leftFisheye2LineMap(R), rightView = rightFisheye2LineMap(R);
  // The sampler below is instantiated for cv::Vec3b, so other depths must not reach it.
  if (l.depth() != CV_8U || r.depth() != CV_8U) return;
  const cv::Mat& l8 = l;
  const cv::Mat& r8 = r;
  if (oversampling()) {
    if (leftColorBeltBuffer.size() != oversampledSize()) {
      leftColorBeltBuffer = cv::Mat::zeros(oversampledSize(), CV_8UC3);
      rightColorBeltBuffer = cv::Mat::zeros(oversampledSize(), CV_8UC3);
    }
    sampleBeltImage<cv::Vec3b>(l8, leftColorBeltBuffer, leftView, beltAtTexelCentres);
    sampleBeltImage<cv::Vec3b>(r8, rightColorBeltBuffer, rightView, beltAtTexelCentres);
    cv::resize(leftColorBeltBuffer, leftColorBeltImage, R.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(rightColorBeltBuffer, rightColorBeltImage, R.size(), 0, 0, cv::INTER_LINEAR);
  } else {
    sampleBeltImage<cv::Vec3b>(l8, leftColorBeltImage, leftView, beltAtTexelCentres);
    sampleBeltImage<cv::Vec3b>(r8, rightColorBeltImage, rightView, beltAtTexelCentres);
  }
  left.assign(leftColorBeltImage);
  right.assign(rightColorBeltImage);
}

bool SeamlessBlenderImpl::collectPair(cv::InputArray left, cv::InputArray right, std::vector<cv::Mat>& images) {
  images.clear();
  if (left.kind() == cv::_InputArray::MAT) {
    images.push_back(left.getMat());
    if (right.kind() == cv::_InputArray::MAT || right.kind() == cv::_InputArray::STD_VECTOR_MAT) {
      // Checked before getMat(0), which has no element to return from an empty list.
      if (right.kind() == cv::_InputArray::STD_VECTOR_MAT && right.total() == 0) return false;
      images.push_back(right.kind() == cv::_InputArray::MAT ? right.getMat() : right.getMat(0));
    } else {
      // Lets a caller with one picture pass cv::noArray(), which yields an empty matrix;
      // getBeltImages then rejects it only in the split arrangement.
      images.push_back(right.getMat());
    }
    return true;
  }
  if (left.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    if (left.total() == 0 || right.kind() != cv::_InputArray::STD_VECTOR_MAT || right.total() == 0) return false;
    images.push_back(left.getMat(0));
    images.push_back(right.getMat(0));
    return true;
  }
  return false;
}

}  // namespace stitcher
}  // namespace zor
