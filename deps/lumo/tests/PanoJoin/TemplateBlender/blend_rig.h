// A two-lens blender with hand-set templates: every grid position maps to the centre of each lens
// image, with chosen alphas, so kernel results follow from the lens values alone.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlenderBGR.h"

namespace zor {
namespace stitcher {

inline void setRigAlphas(TemplateBlenderImpl& b, float a0, float a1) {
  const int w = b.mapWidth, h = b.mapHeight;
  b.currentAlpha = cv::Mat(2 * h, w, CV_32FC1);
  b.currentAlpha(b.lensRects[0]).setTo(a0);
  b.currentAlpha(b.lensRects[1]).setTo(a1);
  std::vector<cv::Mat> views{b.currentAlpha(b.lensRects[0]), b.currentAlpha(b.lensRects[1])};
  b.currentAlphaIndex.release();
  TemplateBlenderImpl::getAlphaIndex(views, b.currentAlphaIndex);
  b.sphereAlphas = {b.currentAlpha};
  b.alphaIndexMaps = {b.currentAlphaIndex};
}

inline void rig(TemplateBlenderImpl& b, float a0, float a1, int w = 8, int h = 4) {
  b.mapWidth = w;
  b.mapHeight = h;
  b.lensCount = 2;
  b.lensRects = {cv::Rect(0, 0, w, h), cv::Rect(0, h, w, h)};
  b.sphereMap.create(h, w, CV_32FC3);
  TemplateBlenderImpl::getSphereMap(b.sphereMap);
  b.fisheye2SphereMap = cv::Mat(2 * h, w, CV_32FC2, cv::Scalar(0.5, 0.5));
  setRigAlphas(b, a0, a1);
}

// Two uniform lens images of one type; one pixel each, so every sample is exact.
inline std::vector<cv::Mat> lenses(int type, double v0, double v1, cv::Size size = cv::Size(1, 1)) {
  return {cv::Mat(size, type, cv::Scalar::all(v0)), cv::Mat(size, type, cv::Scalar::all(v1))};
}

}  // namespace stitcher
}  // namespace zor
