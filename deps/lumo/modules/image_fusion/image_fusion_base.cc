/*
 * Shared geometry and filtering for ratio-map fusion on equirectangular images, whose left and
 * right edges are neighbours. SetUpSeamView builds lookup maps into a rotated view and back, and
 * FinishRatioMaps smooths the ratio maps in that view before rotating them back. Blurring,
 * remapping and extending all copy columns across the edge first, so that filters see the image as
 * a closed ring. The rotation maps already count the one column that remapping adds in front, so
 * the two must be changed together.
 */
#include "image_fusion_base.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace lumo {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Source with its last column in front and its first column behind.
cv::Mat WrapOneColumn(const cv::Mat& src) {
  // Source column k lands at k + 1 here, the shift that ScaledRotationMap adds to its x
  // coordinates.
  cv::Mat wide(src.rows, src.cols + 2, src.type());
  src.copyTo(wide(cv::Rect(1, 0, src.cols, src.rows)));
  src.col(src.cols - 1).copyTo(wide.col(0));
  src.col(0).copyTo(wide.col(src.cols + 1));
  return wide;
}

}  // namespace

// For each output pixel, turns its angles into a unit vector, rotates it by R and converts the
// result back to a source column and row. Empty or negative sizes give empty maps.
void ScaledRotationMap(float a, float b, float c, cv::Size size, cv::Mat& map_x, cv::Mat& map_y) {
  const int W = size.width, H = size.height;
  map_x = cv::Mat::zeros(std::max(H, 0), std::max(W, 0), CV_32FC1);
  map_y = cv::Mat::zeros(std::max(H, 0), std::max(W, 0), CV_32FC1);
  cv::Matx33f rx(1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a));
  cv::Matx33f ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
  cv::Matx33f rz(std::cos(c), std::sin(c), 0, -std::sin(c), std::cos(c), 0, 0, 0, 1);
  const cv::Matx33f R = rx * ry * rz;
  if (H <= 0 || W <= 0) return;
  for (int i = 0; i < H; ++i) {
    const float theta = float(i) * kPi / float(H);
    float* px = map_x.ptr<float>(i);
    float* py = map_y.ptr<float>(i);
    for (int j = 0; j < W; ++j) {
      const float phi = float(j) * kTwoPi / float(W);
      const float p0 = std::sin(theta) * std::cos(phi), p1 = std::sin(theta) * std::sin(phi), p2 = std::cos(theta);
      const float u = R(0, 0) * p0 + R(0, 1) * p1 + R(0, 2) * p2;
      const float v = R(1, 0) * p0 + R(1, 1) * p1 + R(1, 2) * p2;
      const float w = R(2, 0) * p0 + R(2, 1) * p1 + R(2, 2) * p2;
      const float theta2 = std::acos(w);
      // The small term keeps the division finite at the poles, where u and v are both 0. acos
      // covers only 0..pi, so the sign of v selects the other half of the circle.
      float phi2 = std::acos(u / std::sqrt(u * u + v * v + 1e-10f));
      if (v < 0) phi2 = kTwoPi - phi2;
      // Columns run from 1 to W in the widened image: with W = 8, phi2 = 1.5 pi gives 6, stored as
      // 7.
      px[j] = std::min(float(W - 1), phi2 * float(W) / kPi * 0.5f) + 1.0f;
      py[j] = std::min(float(H - 1), theta2 * float(H - 1) / kPi);
    }
  }
}

aError ImageFusionBase::GetRatioMapFast(cv::InputArray, cv::InputArray, cv::OutputArray, cv::OutputArray,
                                        const cv::Mat) {
  return aError(-2, "");
}

void ImageFusionBase::GenScaledRotationMap(float a, float b, float c, cv::Size size, cv::Mat& map_x,
                                           cv::Mat& map_y) {
  ScaledRotationMap(a, b, c, size, map_x, map_y);
}

// The two rotations are inverse, a quarter turn about the same axis in opposite directions, so
// from_x and from_y undo to_x and to_y.
void ImageFusionBase::SetUpSeamView(int width, int height, cv::Mat& to_x, cv::Mat& to_y, cv::Mat& from_x,
                                    cv::Mat& from_y) {
  width_ = width;
  height_ = height;
  GenScaledRotationMap(0.0f, kFusionHalfPi, 0.0f, cv::Size(width, height), to_x, to_y);
  GenScaledRotationMap(0.0f, -kFusionHalfPi, 0.0f, cv::Size(width, height), from_x, from_y);
}

// Expects both maps in the rotated view. Blurring and the joint ControlRatioMap step happen there;
// ControlRatioMap3 comes last because remapping interpolates new values.
void ImageFusionBase::FinishRatioMaps(cv::Mat& first, cv::Mat& second, const cv::Mat& from_x, const cv::Mat& from_y) {
  myBlur(cv::Size(3, 11), first);
  myBlur(cv::Size(3, 11), second);
  ControlRatioMap(first, second);
  myRemap(first, from_x, from_y);
  myRemap(second, from_x, from_y);
  ControlRatioMap3(first);
  ControlRatioMap3(second);
}

void ImageFusionBase::myRemap(const cv::Mat src, const cv::Mat map_x, const cv::Mat map_y, cv::Mat& dst) {
  dst = cv::Mat::zeros(src.size(), src.type());
  cv::Mat wide = WrapOneColumn(src);
  cv::remap(wide, dst, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

// The widened copy is the source, so image can be overwritten; it takes the size of the maps.
void ImageFusionBase::myRemap(cv::Mat& image, const cv::Mat map_x, const cv::Mat map_y) {
  cv::Mat wide = WrapOneColumn(image);
  cv::remap(wide, image, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

// Pads half a kernel width of wrapped columns on each side, filters, then crops the padding away.
// Reflection therefore shapes the result only at the top and bottom rows. The image needs at least
// ksize.width / 2 columns.
void ImageFusionBase::myBlur(const cv::Size ksize, cv::Mat& image) {
  const int a = ksize.width / 2;
  cv::Mat wide(image.rows, image.cols + 2 * a, image.type());
  image.copyTo(wide(cv::Rect(a, 0, image.cols, image.rows)));
  if (a > 0) {
    image(cv::Rect(image.cols - a, 0, a, image.rows)).copyTo(wide(cv::Rect(0, 0, a, image.rows)));
    image(cv::Rect(0, 0, a, image.rows)).copyTo(wide(cv::Rect(a + image.cols, 0, a, image.rows)));
  }
  cv::boxFilter(wide, wide, -1, ksize, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
  wide(cv::Rect(a, 0, image.cols, image.rows)).copyTo(image);
}

void ImageFusionBase::ExtendImage(const cv::Mat src, cv::Mat& dst, float fraction) {
  // Halfway cases go to the even number in the default rounding mode: 10 columns at 0.25 give 2.5,
  // so e = 2 and a width of 14.
  const int e = int(std::nearbyint(float(src.cols) * fraction));
  const int cols = src.cols + 2 * e;
  if (dst.rows != src.rows || dst.cols != cols || dst.type() != src.type() || !dst.data)
    dst.create(src.rows, cols, src.type());
  // A dst that already fits keeps its buffer, so repeated calls avoid reallocating. For a source
  // of width 2H, FuseLeftAndRightSide recovers the same e from the extended width.
  src.copyTo(dst(cv::Rect(e, 0, src.cols, src.rows)));
  if (e > 0) {
    src(cv::Rect(src.cols - e, 0, e, src.rows)).copyTo(dst(cv::Rect(0, 0, e, src.rows)));
    src(cv::Rect(0, 0, e, src.rows)).copyTo(dst(cv::Rect(src.cols + e, 0, e, src.rows)));
  }
}

}  // namespace lumo
