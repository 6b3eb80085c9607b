// The estimator's two debug pictures; no window is ever opened.
#include <opencv2/imgproc.hpp>

#include "motion_estimator.h"

namespace zor {
namespace visionstab {

namespace {

// Rounds to the nearest pixel; a plain cast would truncate and shift marks by up to one pixel
// towards zero.
cv::Point Rounded(const cv::Point2f& p) { return cv::Point(cvRound(p.x), cvRound(p.y)); }

const cv::Scalar kTextColour(255, 0, 255);

}  // namespace

cv::Mat FMotionEstimator::TrackingImage(const cv::Mat& gp, const cv::Mat& gc) const {
  cv::Mat left, right, image;
  // The grey inputs become three-channel so that the marks can carry colour; cvtColor accepts just
  // single-channel input with this code.
  cv::cvtColor(gp, left, cv::COLOR_GRAY2BGR);
  cv::cvtColor(gc, right, cv::COLOR_GRAY2BGR);
  cv::hconcat(left, right, image);
  for (size_t i = 0; i < previousPoints_.size(); ++i) {
    cv::circle(image, Rounded(previousPoints_[i]), 2, cv::Scalar(0, 0, 255), cv::FILLED, cv::LINE_8);
    // Both ends use unshifted coordinates, so the track is drawn in the left half over the
    // previous image, and shows the displacement there. The loop relies on the two point lists
    // having equal length.
    cv::line(image, Rounded(previousPoints_[i]), Rounded(currentPoints_[i]), cv::Scalar(0, 255, 0), 1,
             cv::LINE_8);
  }
  cv::putText(image, " matches: " + std::to_string(previousPoints_.size()), cv::Point(20, 25),
              cv::FONT_HERSHEY_COMPLEX, 0.6, kTextColour, 1);
  return image;
}

cv::Mat FMotionEstimator::RansacImage(const cv::Mat& gp, const std::vector<uchar>& mask) const {
  cv::Mat image;
  cv::cvtColor(gp, image, cv::COLOR_GRAY2BGR);
  int inliers = 0;
  for (size_t i = 0; i < previousPoints_.size(); ++i) {
    // A point beyond the end of the mask counts as an outlier. Colours are in BGR order: inliers
    // come out green, outliers blue.
    const bool in = i < mask.size() && mask[i];
    inliers += in;
    cv::circle(image, Rounded(previousPoints_[i]), 2, in ? cv::Scalar(0, 255, 0) : cv::Scalar(255, 0, 0),
               cv::FILLED, cv::LINE_8);
  }
  // The centre lines show the split by which EstimateMotion counts inliers per quadrant.
  const cv::Scalar guide(128, 0, 128);
  cv::line(image, cv::Point(image.cols / 2, 0), cv::Point(image.cols / 2, image.rows - 1), guide, 1, cv::LINE_8);
  cv::line(image, cv::Point(0, image.rows / 2), cv::Point(image.cols - 1, image.rows / 2), guide, 1, cv::LINE_8);
  cv::putText(image,
              " inliers / total:  " + std::to_string(inliers) + " / " + std::to_string(previousPoints_.size()),
              cv::Point(20, 25), cv::FONT_HERSHEY_COMPLEX, 0.6, kTextColour, 1);
  return image;
}

}  // namespace visionstab
}  // namespace zor
