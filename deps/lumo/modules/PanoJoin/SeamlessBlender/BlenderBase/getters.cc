// Read-back of maps, alphas, flows and belt products, as stored or one wrap column wider.
#include "SeamlessBlenderImpl.h"

namespace zor {
namespace stitcher {

namespace {

// Hands the blender's stored results to callers, either as they are or, for the two wrapped map
// types, with column 0 repeated at the right so that sampling can run across the horizontal wrap.
// Maps of both lenses are stacked in one matrix and cut out through lensMapRects. Wrapped maps are
// also shifted by half a fisheye pixel and, for MAPTYPE_WRAPPED_LENS, rescaled from the joint
// picture to a single lens image. Widening works on new matrices, which leaves the stored data
// unchanged.
bool wrapped(MAPTYPE t) { return t == MAPTYPE_WRAPPED_FRAME || t == MAPTYPE_WRAPPED_LENS; }

// src with one more column that repeats column 0.
void widen(const cv::Mat& src, cv::Mat& dst) {
  // One column more than src: a width of 1024 becomes 1025, and column 1024 equals column 0.
  dst = cv::Mat::zeros(src.rows, src.cols + 1, src.type());
  src.copyTo(dst.colRange(0, src.cols));
  dst.col(0).copyTo(dst.col(src.cols));
}

// Returns a view into the stacked matrix, or an empty matrix when the stack or the wanted
// rectangle does not exist yet.
cv::Mat lensView(const cv::Mat& stacked, const std::vector<cv::Rect>& rects, size_t i) {
  if (stacked.empty() || rects.size() <= i) return cv::Mat();
  return stacked(rects[i]);
}

}  // namespace

// A cv::Mat receiver gets a header on the stored pixels, not a copy, so writing through it changes
// the blender's own alpha. The other plain getters work the same way.
void SeamlessBlenderImpl::getLeftAlpha(cv::InputOutputArray out) { out.assign(leftAlpha); }
void SeamlessBlenderImpl::getRightAlpha(cv::InputOutputArray out) { out.assign(rightAlpha); }
void SeamlessBlenderImpl::getLeftMap(cv::InputOutputArray out) { out.assign(lensView(fish2SphereMap, lensMapRects, 0)); }
void SeamlessBlenderImpl::getRightMap(cv::InputOutputArray out) {
  out.assign(lensView(fish2SphereMap, lensMapRects, 1));
}
// The map is corrected in place for each accepted image, so a cv::Mat obtained here shows later
// corrections too.
void SeamlessBlenderImpl::getFish2SphereMap(cv::InputOutputArray out) { out.assign(fish2SphereMap); }
void SeamlessBlenderImpl::getSphere2LineMap(cv::InputOutputArray left, cv::InputOutputArray right) {
  left.assign(leftSphere2LineMap);
  right.assign(rightSphere2LineMap);
}
void SeamlessBlenderImpl::getLine2SphereMap(cv::InputOutputArray out) { out.assign(line2SphereMap); }
void SeamlessBlenderImpl::getFlow(cv::InputOutputArray x, cv::InputOutputArray y) {
  x.assign(flowX);
  y.assign(flowY);
}
void SeamlessBlenderImpl::getBeltImages(cv::InputOutputArray left, cv::InputOutputArray right) {
  left.assign(leftBeltImage);
  right.assign(rightBeltImage);
}

// Serves two receivers: a matrix gets the first alpha, a list gets the first alpha in slot 0 and
// the second set's left-lens part in slot 1. Other kinds are ignored.
void SeamlessBlenderImpl::getLeftTemplateAlpha(cv::InputOutputArray out, MAPTYPE t) {
  if (out.kind() == cv::_InputArray::MAT) {
    if (!wrapped(t) || leftTemplateAlpha.empty()) {
      out.assign(leftTemplateAlpha);
    } else {
      cv::Mat w;
      widen(leftTemplateAlpha, w);
      out.assign(w);
    }
    return;
  }
  if (out.kind() != cv::_InputArray::STD_VECTOR_MAT) return;
  std::vector<cv::Mat>& list = *static_cast<std::vector<cv::Mat>*>(out.getObj());
  // A shorter list grows to hold every alpha set.
  if (list.size() < sphereAlphas.size()) list.resize(sphereAlphas.size());
  // Slot 0 is written below even when there are no alpha sets.
  if (list.empty()) list.resize(1);
  // Each alpha set stacks the lenses like the map does, so rectangle 0 is the left lens.
  const cv::Mat second = sphereAlphas.size() >= 2 ? lensView(sphereAlphas[1], lensMapRects, 0) : cv::Mat();
  if (!wrapped(t) || leftTemplateAlpha.empty()) {
    list[0] = leftTemplateAlpha;
    if (!second.empty()) list[1] = second;
  } else {
    widen(leftTemplateAlpha, list[0]);
    if (!second.empty()) widen(second, list[1]);
  }
  // Runs last because the refined alpha replaces whatever was put in slot 0 above, a widened copy
  // included.
  if (blendUsingFisheyeMask && dynamicAlphaFlag && templateBlender && !sphereAlphas.empty()) {
    cv::Mat refined;
    // The whole template grid: the alpha goes with maps of the blender's map size.
    templateBlender->RefineAlphaWithFishmask(fish2SphereMap, sphereAlphas[0], refined, mapWidth, mapHeight, 2);
    list[0] = refined;
  }
}

void SeamlessBlenderImpl::getRightTemplateAlpha(cv::InputOutputArray out, MAPTYPE t) {
  if (!wrapped(t) || rightTemplateAlpha.empty()) {
    out.assign(rightTemplateAlpha);
    return;
  }
  cv::Mat w;
  widen(rightTemplateAlpha, w);
  out.assign(w);
}

namespace {

// The plain type passes the lens view on. The wrapped types build a wider copy and move its
// coordinates there, so the stored map keeps its values.
void deliverMap(const cv::Mat& lens, MAPTYPE t, bool rightLens, int fw, int fh, cv::InputOutputArray out) {
  if (!wrapped(t) || lens.empty()) {
    out.assign(lens);
    return;
  }
  // Half a pixel in normalised units: a width of 2000 gives a = 0.00025.
  const float a = 0.5f / static_cast<float>(fw), b = 0.5f / static_cast<float>(fh);
  cv::Mat w = cv::Mat::zeros(lens.rows, lens.cols + 1, lens.type());
  lens.copyTo(w.colRange(0, lens.cols));
  for (int y = 0; y < w.rows; ++y) {
    cv::Vec2f* row = w.ptr<cv::Vec2f>(y);
    for (int x = 0; x < w.cols; ++x) {
      float& px = row[x][0];
      // An x of zero marks a place the lens does not cover; shifting it would make it look valid.
      if (!(px > 0.f)) continue;
      if (t == MAPTYPE_WRAPPED_LENS) {
        // Each lens fills half of the joint picture, and its half is stretched to 0..1. With a =
        // 0.00025, a left x of 0.25 and a right x of 0.75 both become 0.50025.
        px = rightLens ? 2.f * (px - 0.5f) + a : 2.f * px + a;
      } else {
        px = px + a;
      }
      row[x][1] += b;
    }
  }
  // The spare column was zero during the loop and was skipped; it takes column 0 after the shift,
  // so both ends agree.
  w.col(0).copyTo(w.col(lens.cols));
  out.assign(w);
}

}  // namespace

void SeamlessBlenderImpl::getLeftMap(cv::InputOutputArray out, MAPTYPE t) {
  // A missing size falls back to 1, which avoids a division by zero. The right getter also takes
  // the size from entry 0.
  deliverMap(lensView(fish2SphereMap, lensMapRects, 0), t, false, fisheyeWidths.empty() ? 1 : fisheyeWidths[0],
             fisheyeHeights.empty() ? 1 : fisheyeHeights[0], out);
}

void SeamlessBlenderImpl::getRightMap(cv::InputOutputArray out, MAPTYPE t) {
  deliverMap(lensView(fish2SphereMap, lensMapRects, 1), t, true, fisheyeWidths.empty() ? 1 : fisheyeWidths[0],
             fisheyeHeights.empty() ? 1 : fisheyeHeights[0], out);
}

}  // namespace stitcher
}  // namespace zor
