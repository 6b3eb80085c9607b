/*
 * Turns two frames into grey images, tracked corner pairs, viewing rays and finally a rotation.
 * Estimate runs the stages in order: GetGrayMat, ImageProcess, CheckStatic and EstimateMotion,
 * leaving early when there are too few pairs or the camera stands still. The stages hand over
 * their results through members: ImageProcess fills the paired point lists, and EstimateMotion
 * thins them and derives the ray lists that the solvers read. SetResolution has to come before
 * Estimate, since the mask and the quadrant test use that size, and without a projection the
 * estimate fails.
 */
#include "motion_estimator.h"

#include <cmath>
#include <iostream>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "llog.h"

namespace zor {
namespace visionstab {

FMotionEstimator::FMotionEstimator(Options options) : options_(options) {}

void FMotionEstimator::SetResolution(const cv::Point& size) {
  width_ = size.x;
  height_ = size.y;
}

void FMotionEstimator::SetProjection(std::shared_ptr<GeometryWrapperBase> projection) {
  projection_ = std::move(projection);
}

void FMotionEstimator::SetFocal(const double& focal) { focal_ = focal; }

cv::Mat FMotionEstimator::Estimate(const cv::Mat& previous, const cv::Mat& current, bool* flag) {
  cv::Mat gp, gc;
  GetGrayMat(previous, current, gp, gc);
  if (!ImageProcess(gp, gc)) {
    if (flag) *flag = false;
    return cv::Mat::eye(3, 3, CV_32F);
  }
  // Leaving here skips EstimateMotion, so the ray lists and rotationValid_ still hold the values
  // of the last pair that got that far.
  if (CheckStatic()) return cv::Mat::eye(3, 3, CV_32F);
  return EstimateMotion(gp, flag);
}

void FMotionEstimator::GetGrayMat(cv::InputArray previous, cv::InputArray current, cv::Mat& grayPrevious,
                                  cv::Mat& grayCurrent) {
  // The second image is converted by the first one's channel count, so both need the same layout.
  const int channels = previous.channels();
  if (channels == 3 || channels == 4) {
    const int code = channels == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY;
    cv::cvtColor(previous, grayPrevious_, code);
    cv::cvtColor(current, grayCurrent_, code);
  } else {
    // Copies, so that the equalisation never writes into the caller's images.
    previous.copyTo(grayPrevious_);
    current.copyTo(grayCurrent_);
  }
  // Assigning a cv::Mat shares its pixels, so these are views of the members. The next call may
  // write into the same buffers and change views handed out earlier.
  grayPrevious = grayPrevious_;
  grayCurrent = grayCurrent_;
}

void FMotionEstimator::GetMask(cv::Mat& mask, const bool& disc) {
  mask = cv::Mat::zeros(height_, width_, CV_8UC1);
  if (disc) {
    // nearbyint rounds halves to even by default: a width of 641 gives 320.5 and so centre 320.
    const cv::Point centre(int(std::nearbyint(float(width_ * 0.5))), int(std::nearbyint(float(height_ * 0.5))));
    cv::circle(mask, centre, int(0.4 * std::min(width_, height_)), cv::Scalar(255), cv::FILLED, cv::LINE_8);
  } else {
    // For 640 x 480 the rectangle starts at (32, 24) and measures 576 x 432, which leaves a margin
    // of 5 % on each side.
    mask(cv::Rect(int(0.05 * width_), int(0.05 * height_), int(0.9 * width_), int(0.9 * height_))).setTo(255);
  }
}

bool FMotionEstimator::ImageProcess(cv::Mat& gp, cv::Mat& gc) {
  if (options_.useClahe) {
    const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(3.0, cv::Size(10, 10));
    clahe->apply(gp, gp);
    clahe->apply(gc, gc);
  }
  cv::Mat mask;
  // The mask has the size given to SetResolution; goodFeaturesToTrack demands that it match the
  // image.
  GetMask(mask, false);
  std::vector<cv::Point2f> corners;
  cv::goodFeaturesToTrack(gp, corners, options_.maxCorners, 0.005, 10.0, mask, 3, true, 0.04);
  // Cleared before the early return, so a failed detection leaves no pairs from the frames before.
  previousPoints_.clear();
  currentPoints_.clear();
  if (int(corners.size()) < options_.minCorners) return false;

  const cv::Size window(21, 21);
  const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  std::vector<cv::Point2f> tracked, back;
  std::vector<uchar> status, backStatus;
  cv::calcOpticalFlowPyrLK(gp, gc, corners, tracked, status, cv::noArray(), window, options_.maxPyramidLevel,
                           criteria, 0, 1e-4);
  const bool backward = !tracked.empty();
  // Tracks the found positions back into the previous image. A corner that was followed correctly
  // should return to where it started, which the loop below tests.
  if (backward)
    cv::calcOpticalFlowPyrLK(gc, gp, tracked, back, backStatus, cv::noArray(), window, options_.maxPyramidLevel,
                             criteria, 0, 1e-4);
  for (size_t i = 0; i < corners.size() && i < tracked.size(); ++i) {
    if (!status[i]) continue;
    const int xi = int(tracked[i].x), yi = int(tracked[i].y);
    // The bounds test must come before the mask lookup, as a track can end outside the image and
    // at<uchar> would then read out of range.
    if (xi < 1 || xi > mask.cols - 2 || yi < 1 || yi > mask.rows - 2) continue;
    if (!mask.at<uchar>(yi, xi)) continue;
    if (backward) {
      if (!backStatus[i]) continue;
      const cv::Point2f d = corners[i] - back[i];
      // A round trip that misses its start by more than 0.1 pixel marks an unreliable track.
      if (std::sqrt(double(d.x) * d.x + double(d.y) * d.y) > double(0.1f)) continue;
    }
    previousPoints_.push_back(corners[i]);
    currentPoints_.push_back(tracked[i]);
  }
  if (options_.showTracking) {
    const cv::Mat image = TrackingImage(gp, gc);
    LOG(1) << "debug window \"tracking result\" not shown (" << image.cols << "x" << image.rows << ")";
  }
  return int(previousPoints_.size()) >= options_.minMatches;
}

// Decides in two steps whether the image stood still. First, 80 % of the pairs moving less than
// the threshold is enough. Otherwise 80 % must stay below twice the threshold and their mean
// displacement must nearly vanish, as with jitter that has no common direction. With 50 pairs, 30
// below the threshold and 12 more below its double, the first test fails (30 < 40) and the second
// goes on to the mean (42 >= 40).
bool FMotionEstimator::CheckStatic() {
  const size_t n = previousPoints_.size();
  const float threshold = options_.staticThreshold;
  size_t k1 = 0, k2 = 0;
  cv::Point2f sum(0, 0);
  for (size_t i = 0; i < n; ++i) {
    const cv::Point2f d = currentPoints_[i] - previousPoints_[i];
    const float length = float(std::sqrt(double(d.x) * d.x + double(d.y) * d.y));
    if (length < threshold) ++k1;
    if (length < 2 * threshold) {
      ++k2;
      sum += d;
    }
  }
  if (double(k1) >= 0.8 * double(n)) {
    std::cout << "Camera static: Condition 1." << std::endl;
    return true;
  }
  if (double(k2) < 0.8 * double(n)) return false;
  // The added 0.1 keeps the divisor above zero when k2 is 0, at the price of a slightly smaller
  // mean.
  const cv::Point2f mean = sum / (float(k2) + 0.1f);
  if (std::sqrt(mean.x * mean.x + mean.y * mean.y) < 0.05f) {
    std::cout << "Camera static: Condition 2." << std::endl;
    return true;
  }
  return false;
}

cv::Mat FMotionEstimator::EstimateMotion(const cv::Mat& gp, bool* flag) {
  const cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
  auto fail = [&]() {
    if (flag) *flag = false;
    return identity;
  };
  previousRays_.clear();
  currentRays_.clear();
  if (!projection_) {
    LOG(3) << "motion estimate without a lens projection";
    return fail();
  }
  // A pair whose point has no ray is dropped, the pixel pairs with it.
  size_t kept = 0;
  for (size_t i = 0; i < previousPoints_.size(); ++i) {
    Eigen::Vector3d a, b;
    if (!projection_->unproject(Eigen::Vector2d(previousPoints_[i].x, previousPoints_[i].y), a)) continue;
    if (!projection_->unproject(Eigen::Vector2d(currentPoints_[i].x, currentPoints_[i].y), b)) continue;
    previousRays_.emplace_back(float(a.x()), float(a.y()), float(a.z()));
    currentRays_.emplace_back(float(b.x()), float(b.y()), float(b.z()));
    // Compacts in place. As kept never exceeds i, no unread pair is overwritten, and afterwards
    // point i and ray i belong together, which the masks below depend on.
    previousPoints_[kept] = previousPoints_[i];
    currentPoints_[kept] = currentPoints_[i];
    ++kept;
  }
  previousPoints_.resize(kept);
  currentPoints_.resize(kept);

  const size_t n = previousRays_.size();
  cv::Mat Re, t, Rr;
  std::vector<uchar> maskE(n, 0), maskR(n, 0);
  // Both models are solved on the same rays, with inlier thresholds in degrees: 0.1 for the
  // essential matrix, 0.2 for the pure rotation.
  const int nE = FindRTFromSpherePairs(Re, t, 0.1f, maskE);
  const int nR = RotationRansac(Rr, 0.2f, maskR);
  const bool essential = PrefersEssential(rotationValid_, nE, nR);
  const cv::Mat& chosen = essential ? Re : Rr;
  const std::vector<uchar>& mask = essential ? maskE : maskR;
  const int score = essential ? nE : nR;
  // With the default minMatches of 40 the second bound is 16, so the fixed 20 decides; the second
  // takes over once minMatches exceeds 50.
  if (score < 20 || score < 0.4 * options_.minMatches) return fail();

  const float hw = float(width_ / 2), hh = float(height_ / 2);
  int quadrants[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < mask.size() && i < previousPoints_.size(); ++i) {
    if (!mask[i]) continue;
    const cv::Point2f& p = previousPoints_[i];
    // Bit 0 selects the right half and bit 1 the lower half; a point exactly on a centre line
    // counts as left or upper.
    ++quadrants[(p.x > hw ? 1 : 0) + (p.y > hh ? 2 : 0)];
  }
  // Inliers bunched in one part of the image determine a rotation poorly. For a score of 50 the
  // limits are 38 and 5: counts of 35, 5, 5 and 5 pass the first limit but fail because three
  // quadrants are sparse.
  const int q75 = int(std::ceil(0.75f * float(score)));
  const int q10 = int(std::ceil(0.1f * float(score)));
  int sparse = 0;
  for (const int count : quadrants) {
    if (count >= q75) return fail();
    if (count <= q10) ++sparse;
  }
  if (sparse >= 3) return fail();

  if (flag) *flag = true;
  if (options_.showRansac) {
    const cv::Mat image = RansacImage(gp, mask);
    LOG(1) << "debug window \"ransac result\" not shown (" << image.cols << "x" << image.rows << ")";
  }
  cv::Mat result;
  if (essential) {
    RayList first, second;
    // The refinement gets just the inliers of the chosen solution, with both lists filled in step
    // so that they stay paired.
    for (size_t i = 0; i < n; ++i) {
      if (!maskE[i]) continue;
      first.emplace_back(previousRays_[i]);
      second.emplace_back(currentRays_[i]);
    }
    // Left as Re when the refinement never improves on its start.
    cv::Mat refined = Re.clone(), translation = t.clone();
    SelfStereoCalibration1(first, second, Re, t, refined, translation);
    refined.convertTo(result, CV_32F);
  } else {
    chosen.convertTo(result, CV_32F);
  }
  return result;
}

}  // namespace visionstab
}  // namespace zor
