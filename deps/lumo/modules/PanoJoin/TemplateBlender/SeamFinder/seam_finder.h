// Graph-cut seam between the two lenses, cut per frame in a frame turned so that the seam band lies on
// its equator, and turned into new blend alphas.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zor {

class SeamFinder {
 public:
  SeamFinder();

  void setSphereMap(const cv::Mat& sphereMap);
  // The alphas are normalised in place; the cut alphas are later written into the same storage.
  void setEye2SphereAlpha(std::vector<cv::Mat>& alphas);
  void setEye2SphereMap(const std::vector<cv::Mat>& maps);
  // Cuts the seam of these lens images (8-bit BGR) and rewrites the lens alphas.
  void setImage(const std::vector<cv::Mat>& images);

  void seamCut(const cv::Mat& imageA, const cv::Mat& imageB, cv::Mat& maskA, cv::Mat& maskB);
  void getMaskFromAlpha(const cv::Mat& alpha, cv::Mat& mask, int threads);
  void getRotMap(cv::Mat& map, const cv::Mat& rotation, int threads);
  void normalizeAlpha(std::vector<cv::Mat>& alphas, int threads);

  cv::Mat seamFrameMap;
  cv::Mat panoFrameMap;
  cv::Mat sphereMap;
  cv::Mat closeKernel;
  std::vector<cv::Mat> initialAlphas;
  std::vector<cv::Mat> eyeAlphas;
  std::vector<cv::Mat> seamFrameMasks;
  std::vector<cv::Mat> seamFrameMaps;
};

}  // namespace zor
