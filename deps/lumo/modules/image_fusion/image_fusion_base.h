// Common base of the ratio-map fusion back-ends: the virtual interface and the
// shared operations on equirectangular images that wrap around horizontally.
#pragma once

#include <opencv2/core.hpp>

#include "lumo_error.h"

namespace lumo {

// The quarter turn of the seam view, as a float.
constexpr float kFusionHalfPi = 1.5707964f;

// Column and row tables of an equirectangular image of `size` turned by
// R = Rx(a) * Ry(b) * Rz(c); columns carry +1 for a wrapped column on the left.
void ScaledRotationMap(float a, float b, float c, cv::Size size, cv::Mat& map_x, cv::Mat& map_y);

class ImageFusionBase {
 public:
  ImageFusionBase(int width, int height) : width_(width), height_(height) {}
  virtual ~ImageFusionBase() = default;

  virtual aError Init(int width, int height) = 0;
  virtual aError GetRatioMap(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                             cv::OutputArray second_ratio) = 0;
  virtual aError GetRatioMapFast(cv::InputArray first, cv::InputArray second, cv::OutputArray first_ratio,
                                 cv::OutputArray second_ratio, const cv::Mat mask);
  virtual void SetTriangularization(bool) {}
  virtual void SetMaxIterations(int) {}
  virtual void SetAdjustRegionPercent(double) {}
  virtual void Reset() {}

  void GenScaledRotationMap(float a, float b, float c, cv::Size size, cv::Mat& map_x, cv::Mat& map_y);
  void myRemap(const cv::Mat src, const cv::Mat map_x, const cv::Mat map_y, cv::Mat& dst);
  void myRemap(cv::Mat& image, const cv::Mat map_x, const cv::Mat map_y);
  void myBlur(const cv::Size ksize, cv::Mat& image);
  void ExtendImage(const cv::Mat src, cv::Mat& dst, float fraction);

  // Folds an image widened by ExtendImage back to 2 * rows columns.
  void FuseLeftAndRightSide(const cv::Mat src, cv::Mat& dst);
  void FuseLeftAndRightSide(const cv::Mat src, cv::Mat& dst, int first_row, int last_row);
  void FuseLeftAndRightSide(cv::Mat& image);

  // Gains (fused + 255) / (lens + 255): the first lens owns the rows above the middle.
  void ComputeIntensityRatioMap(const cv::Mat& first, const cv::Mat& second, const cv::Mat& fused,
                                cv::Mat& first_map, cv::Mat& second_map);
  void ComputeIntensityRatioMap(const cv::Mat& first, const cv::Mat& second, const cv::Mat& first_fused,
                                const cv::Mat& second_fused, cv::Mat& first_map, cv::Mat& second_map);
  void ComputeIntensityRatioMap(const cv::Mat& first, const cv::Mat& second, const cv::Mat& first_fused,
                                const cv::Mat& second_fused, cv::Mat& first_map, cv::Mat& second_map,
                                int first_row, int last_row);
  void ControlRatioMap(cv::Mat& first_map, cv::Mat& second_map);
  void ControlRatioMap3(cv::Mat& map);

  // Working size and the tables into (0, pi/2, 0) and back from (0, -pi/2, 0) the seam view.
  void SetUpSeamView(int width, int height, cv::Mat& to_x, cv::Mat& to_y, cv::Mat& from_x, cv::Mat& from_y);
  // Blur, fade toward 1, back into the panorama and meet at the longitude seam.
  void FinishRatioMaps(cv::Mat& first, cv::Mat& second, const cv::Mat& from_x, const cv::Mat& from_y);

  int width() const { return width_; }
  int height() const { return height_; }

 protected:
  int width_;
  int height_;
};

}  // namespace lumo
