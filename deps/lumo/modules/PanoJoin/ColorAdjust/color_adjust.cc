/*
 * Computes per-direction blend weights and brightness gains for a panorama made from two lenses,
 * plus a narrow band of lookup values around its middle rows. The setters supply the lens type,
 * the sphere directions and the per-lens maps, and must run before init. From there the x
 * component of each direction becomes a distance of 0 to 2, which drives both weights and gains.
 * The band is filled last because it samples those gains.
 */
#include "color_adjust.h"

#include <cmath>

#include "lens_transform.h"

namespace zor {
namespace {

cv::Mat Ones(const cv::Size& size) { return cv::Mat(size, CV_32FC3, cv::Scalar(1, 1, 1)); }

// Sample of a source map at normalised (u, v) with the slerp10 rule; an
// empty source leaves the target cell.
template <typename T>
void SampleInto(const cv::Mat& source, float u, float v, T& out) {
  // Normalised 0..1 spans the first to the last cell centre, hence size minus one: v = 0.5 in 101
  // rows is row 50.
  if (source.empty()) return;
  const cv::Vec2f p(u * static_cast<float>(source.cols - 1), v * static_cast<float>(source.rows - 1));
  Transform::slerp10(source, p, out, source.channels());
}

}  // namespace

// The type of lens 0 stands for both lenses and decides in init whether light compensation runs.
void ColorAdjust::setOffset(std::string offset) {
  offsetString_ = std::move(offset);
  offset_.setOffset(offsetString_);
  offset_.getLensType(lensType_, 0);
}

void ColorAdjust::setEye2SphereAlpha(const std::vector<cv::Mat>& alphas) {
  for (const cv::Mat& a : alphas) eye2SphereAlpha_.push_back(a.clone());
}

// A second call adds behind the existing maps, and getSeamLineMap reads only the first two
// entries.
void ColorAdjust::setEye2SphereMap(const std::vector<cv::Mat>& maps) {
  for (const cv::Mat& m : maps) eye2SphereMap_.push_back(m.clone());
}

// The size of this map fixes the size of every weight and gain map, so it must be set before init.
void ColorAdjust::setSphereMap(const cv::Mat& sphereMap) {
  sphereMap_ = sphereMap;
  panoSize_ = sphereMap.size();
}

void ColorAdjust::init() {
  // Allocated first, because getColorAdjust writes into existing cells.
  colorAdjust_ = {Ones(panoSize_), Ones(panoSize_)};
  getSphereDistance(sphereDistance_, sphereMap_);
  getColorAdjust();
  // For other lens types this step adds no gains, and a fresh object then returns an empty matrix
  // from getCompensation.
  if (lensType_ == 27 || lensType_ == 17) lightCompensation();
  getSeamLineMap();
}

void ColorAdjust::getSphereDistance(cv::Mat& distance, const cv::Mat& sphereMap) {
  distance = cv::Mat::zeros(sphereMap.size(), CV_32FC1);
  for (int y = 0; y < sphereMap.rows; ++y) {
    for (int x = 0; x < sphereMap.cols; ++x) {
      // Expects unit vectors, since acosf gives NaN outside -1..1. An x of -0.5 gives acos(0.5) =
      // pi / 3, so the distance is 2 / 3.
      const float a = 2.f * acosf(-sphereMap.at<cv::Vec3f>(y, x)[0]);
      distance.at<float>(y, x) = static_cast<float>(a / M_PI);
    }
  }
}

// Lens 0 is measured by 2 - d and lens 1 by d, so they mirror each other. A weight is 0 up to 0.5,
// 1 from 0.9, and follows an S-curve between; at the middle, d = 1, both lenses have full weight.
void ColorAdjust::getColorAdjust() {
  // The float literal is widened to double, so writing 1.2 instead would slightly change the
  // weights.
  const double e = 1.2f;
  for (int y = 0; y < sphereDistance_.rows; ++y) {
    for (int x = 0; x < sphereDistance_.cols; ++x) {
      const float d = sphereDistance_.at<float>(y, x);
      for (int lens = 0; lens < 2; ++lens) {
        const float t = lens == 0 ? (2.f - d) - 0.5f : d - 0.5f;
        const float r = std::min(1.f, std::max(0.f, t) * 2.5f);
        // The two halves meet at r = 0.5 with weight 0.5. For lens 0, d = 1.3 gives t = 0.2, r =
        // 0.5 and so 0.5.
        const double w = r <= 0.5f ? 0.5 * std::pow(2.0 * r, e) : 1 - 0.5 * std::pow(2.0 * (1 - r), e);
        const float wf = static_cast<float>(w);
        colorAdjust_[lens].at<cv::Vec3f>(y, x) = cv::Vec3f(wf, wf, wf);
      }
    }
  }
}

// The gain is 1 up to a measure of 0.8 and then grows as 1 + 2 * (t - 0.8)^2, without a jump at
// the start: 1.08 at t = 1 and 3.88 at t = 2.
void ColorAdjust::lightCompensation() {
  compensation_ = {Ones(panoSize_), Ones(panoSize_)};
  for (int y = 0; y < sphereDistance_.rows; ++y) {
    for (int x = 0; x < sphereDistance_.cols; ++x) {
      const float d = sphereDistance_.at<float>(y, x);
      for (int lens = 0; lens < 2; ++lens) {
        const float t = lens == 0 ? 2.f - d : d;
        float gain = 1.f;
        if (t > 0.8f) {
          const float s = t - 0.8f;
          gain = (s + s) * s + 1.f;
        }
        compensation_[lens].at<cv::Vec3f>(y, x) = cv::Vec3f(gain, gain, gain);
      }
    }
  }
}

void ColorAdjust::getSeamLineMap() {
  const int W = panoSize_.width, H = panoSize_.height;
  bandWidth_ = W;
  // A width of 1440 gives 40 rows. Below 36 columns the band has no rows and the loops do nothing.
  bandHeight_ = W / 36;
  const cv::Size band(W, bandHeight_);
  seamLineMaps_ = {cv::Mat::zeros(band, CV_32FC2), cv::Mat::zeros(band, CV_32FC2)};
  seamLineCompensation_ = {cv::Mat::zeros(band, CV_32FC3), cv::Mat::zeros(band, CV_32FC3)};
  const float kTwoPi = 6.2831855f;
  for (int o = 0; o < bandHeight_; ++o) {
    // Centres the band vertically: with H = 720 and 40 rows it starts at row 340.
    const float rowSum = static_cast<float>(o) + static_cast<float>(H - bandHeight_) * 0.5f;
    const float theta = static_cast<float>(rowSum * M_PI / (H - 1));
    for (int j = 0; j < W; ++j) {
      const float phi = kTwoPi - static_cast<float>(j) * kTwoPi / static_cast<float>(W);
      const float px = cosf(phi) * sinf(theta), py = sinf(phi) * sinf(theta), pz = cosf(theta);
      // The band is laid out around the z axis but the source maps around the x axis, so each
      // direction is converted: v is the angle from +x, and u the signed turn about that axis.
      const float v = static_cast<float>(acosf(px) / M_PI);
      const float u = static_cast<float>((atan2f(py, -pz) * 0.5f) / M_PI);
      for (int lens = 0; lens < 2; ++lens) {
        if (lens < static_cast<int>(eye2SphereMap_.size())) {
          SampleInto(eye2SphereMap_[lens], u, v, seamLineMaps_[lens].at<cv::Vec2f>(o, j));
        }
        if (lens < static_cast<int>(compensation_.size())) {
          SampleInto(compensation_[lens], u, v, seamLineCompensation_[lens].at<cv::Vec3f>(o, j));
        }
      }
    }
  }
}

cv::Mat ColorAdjust::getCompensation() {
  cv::Mat out;
  // vconcat copies, so the caller can change the result without touching the stored gains.
  if (compensation_.size() >= 2) cv::vconcat(compensation_[0], compensation_[1], out);
  return out;
}

}  // namespace zor
