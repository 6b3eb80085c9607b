// Set-up of the colour matcher: lens circles, rotation maps, rotated alphas,
// masks, lens maps and overlap, and the lens-edge gain.
#include <cmath>

#include <tbb/parallel_for.h>

#include "color_adjustment.h"
#include "lens_transform.h"

namespace zor {

// The circles and sizes kept here are what setBGRAlphaCompensate measures rim distances with, so
// it has to run later.
void ColorAdjustment::setOffset(Offset& offset) {
  offset.getCircle(circleX_, circleY_, circleR_);
  offset.getSize(lensWidths_, lensHeights_);
}

// Builds the rotation maps for +90 and -90 degrees at panorama size. setEye2SphereAlpha and
// setEye2SphereMap sample through the forward one, so this has to precede both.
void ColorAdjustment::setSphereMap(const cv::Mat& sphereMap) {
  panoWidth_ = sphereMap.cols;
  panoHeight_ = sphereMap.rows;
  sphereMap_ = sphereMap;
  for (int pass = 0; pass < 2; ++pass) {
    cv::Mat R = cv::Mat::eye(3, 3, CV_32FC1);
    Transform::rotPitch(pass == 0 ? 90.f : -90.f, R.ptr<float>());
    cv::Mat& out = pass == 0 ? rotMapForward_ : rotMapBack_;
    out.create(sphereMap.rows, sphereMap.cols, CV_32FC2);
    getRotMap(out, R);
  }
}

// The caller allocates map as two-channel float, and its size sets the resolution. Each pixel's
// direction is rotated and turned back into the panorama position to sample from.
void ColorAdjustment::getRotMap(cv::Mat& map, const cv::Mat& rotation) {
  const float* R = rotation.ptr<float>();
  const float kTwoPi = 6.2831855f;
  const int W = map.cols, H = map.rows;
  const bool same = sphereMap_.rows == H && sphereMap_.cols == W;
  tbb::parallel_for(tbb::blocked_range<int>(0, H), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      for (int x = 0; x < W; ++x) {
        cv::Vec3f s(0, 0, 0);
        if (same) {
          s = sphereMap_.at<cv::Vec3f>(y, x);
        } else {
          Transform::slerp10(sphereMap_, cv::Vec2f(static_cast<float>(x), static_cast<float>(y)), s, 3);
        }
        const float r0 = R[0] * s[0] + R[1] * s[1] + R[2] * s[2];
        const float r1 = R[3] * s[0] + R[4] * s[1] + R[5] * s[2];
        const float r2 = R[6] * s[0] + R[7] * s[1] + R[8] * s[2];
        // Dividing by the length keeps the acosf argument within -1..1 when the direction is not
        // of unit length.
        const float len = sqrtf(r0 * r0 + r1 * r1 + r2 * r2);
        cv::Vec2f& out = map.at<cv::Vec2f>(y, x);
        // Columns run against the angle: a quarter turn at W = 1024 gives 768. Angle 0 gives W
        // itself, not 0, so readers of the map have to wrap that column.
        out[0] = (kTwoPi - fmodf(atan2f(r1 / len, r0 / len) + kTwoPi, kTwoPi)) / kTwoPi * static_cast<float>(W);
        // Straight up (r2 = 1) is row 0 and straight down is row H - 1.
        out[1] = static_cast<float>(acosf(r2 / len) / 3.141592653589793 * (H - 1));
      }
    }
  });
}

void ColorAdjustment::getMaskFromAlpha(const cv::Mat& alpha, cv::Mat& mask) {
  // A mask of the right size is written in place, which lets setEye2SphereAlpha pass a view of its
  // stacked image.
  if (mask.size() != alpha.size()) mask = cv::Mat::zeros(alpha.size(), CV_8UC1);
  tbb::parallel_for(tbb::blocked_range<int>(0, alpha.rows), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y < rows.end(); ++y) {
      for (int x = 0; x < alpha.cols; ++x) mask.at<uint8_t>(y, x) = alpha.at<float>(y, x) > 0 ? 255 : 0;
    }
  });
}

void ColorAdjustment::setEye2SphereAlpha(std::vector<cv::Mat>& alphas) {
  const int n = static_cast<int>(alphas.size());
  rotAlphas_.assign(n, cv::Mat());
  masks_.assign(n, cv::Mat());
  gains_.assign(n, cv::Mat());
  if (n == 0) return;
  const int W = alphas[0].cols, H = alphas[0].rows;
  // Masks and gains are row views of two tall images, lens i starting at row i * H. This needs all
  // alphas to have the size of the first.
  cv::Mat stacked = cv::Mat::zeros(n * H, W, CV_8UC1);
  gainMap_ = cv::Mat::zeros(n * H, W, CV_32FC3);
  tbb::parallel_for(0, n, [&](int i) {
    rotAlphas_[i] = cv::Mat::zeros(alphas[i].size(), CV_32FC1);
    Transform::getImageT<cv::Vec<float, 1>>(alphas[i], rotAlphas_[i], rotMapForward_, 2, 0);
    cv::Mat view = stacked.rowRange(i * H, (i + 1) * H);
    getMaskFromAlpha(rotAlphas_[i], view);
    masks_[i] = view;
    gains_[i] = gainMap_.rowRange(i * H, (i + 1) * H);
  });
  // 8-bit multiplication saturates, so 255 * 255 stays 255 and the overlap is set only where both
  // masks are. For other lens counts overlap_ is left as it was.
  if (n == 2) cv::multiply(masks_[0], masks_[1], overlap_);
}

void ColorAdjustment::setEye2SphereMap(std::vector<cv::Mat>& maps) {
  // The unrotated maps are kept as well, because setBGRAlphaCompensate works in the unrotated
  // panorama.
  maps_ = maps;
  rotMaps_.assign(maps.size(), cv::Mat());
  tbb::parallel_for(0, static_cast<int>(maps.size()), [&](int i) {
    rotMaps_[i] = cv::Mat::zeros(maps[i].size(), maps[i].type());
    Transform::getImageT<cv::Vec2f>(maps[i], rotMaps_[i], rotMapForward_, 2, 0);
  });
}

void ColorAdjustment::setBGRAlphaCompensate(bool on) {
  compensate_ = on;
  if (!on) return;
  // Filled with ones before the checks, so incomplete set-up leaves a neutral gain.
  edgeGain_ = cv::Mat(2 * panoHeight_, panoWidth_, CV_32FC1, cv::Scalar(1));
  if (maps_.size() < 2 || circleX_.size() < 2 || lensWidths_.empty() || lensHeights_.empty()) return;
  cv::Mat top = edgeGain_.rowRange(0, panoHeight_), bottom = edgeGain_.rowRange(panoHeight_, 2 * panoHeight_);
  const float w = static_cast<float>(lensWidths_[0]), h = static_cast<float>(lensHeights_[0]);
  for (int y = 0; y < panoHeight_ && y < maps_[0].rows && y < maps_[1].rows; ++y) {
    for (int x = 0; x < panoWidth_ && x < maps_[0].cols && x < maps_[1].cols; ++x) {
      for (int lens = 0; lens < 2; ++lens) {
        if (!(circleR_[lens] > 0.f)) continue;  // no radius: no rim to brighten
        const cv::Vec2f p = maps_[lens].at<cv::Vec2f>(y, x);
        const float dx = p[0] * w - circleX_[lens], dy = p[1] * h - circleY_[lens];
        const float d = sqrtf(dx * dx + dy * dy) / circleR_[lens];
        float& g = (lens == 0 ? top : bottom).at<float>(y, x);
        // The gain rises linearly outside 0.9 of the radius: 1.05 at 0.95 and 1.1 on the rim
        // itself.
        if (d > 0.9f) g = (d - 0.9f) + g;
      }
    }
  }
}

}  // namespace zor
