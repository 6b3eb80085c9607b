// Rotation between two consecutive fisheye frames from tracked corners: for a
// scene direction seen as unit ray p in the previous frame and c in the
// current one, the result R gives c ~ R * p. Failure is the identity with the
// success flag cleared.
#pragma once

#include <memory>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include "geometry_wrapper.h"
#include "stereo_self_calibration.h"

namespace zor {
namespace visionstab {

class FMotionEstimator {
 public:
  struct Options {
    bool useClahe = true;
    int maxCorners = 500;
    int minCorners = 50;
    int minMatches = 40;
    float staticThreshold = 0.1f;
    int maxPyramidLevel = 5;
    double sweepTime = -1.0;  // kept, read by no operation
    int frameRate = 30;       // kept, read by no operation
    bool showTracking = false;
    bool showRansac = false;
  };

  explicit FMotionEstimator(Options options);

  void SetResolution(const cv::Point& size);
  void SetProjection(std::shared_ptr<GeometryWrapperBase> projection);
  void SetFocal(const double& focal);

  // 3 x 3 CV_32F rotation; flag (may be null) is cleared on failure and set
  // on a solved estimate, and left alone for a static camera.
  cv::Mat Estimate(const cv::Mat& previous, const cv::Mat& current, bool* flag);

  // Grey views of both inputs, decided by the first input's channel count.
  void GetGrayMat(cv::InputArray previous, cv::InputArray current, cv::Mat& grayPrevious, cv::Mat& grayCurrent);
  // width_ x height_ detection mask: a centred disc, or the inner 90 % rectangle.
  void GetMask(cv::Mat& mask, const bool& disc);
  // Equalises, detects, tracks both ways and keeps the consistent pairs;
  // true with at least minMatches pairs.
  bool ImageProcess(cv::Mat& grayPrevious, cv::Mat& grayCurrent);
  bool CheckStatic();
  cv::Mat EstimateMotion(const cv::Mat& grayPrevious, bool* flag);
  // The essential-matrix solution wins without a rotation, or with over
  // 1.1 times the rotation's inliers.
  static bool PrefersEssential(bool rotationValid, int nE, int nR) {
    return !rotationValid || double(nE) > 1.1 * double(nR);
  }

  // The solvers, on previousRays_ and currentRays_.
  int FindRTFromSpherePairs(cv::Mat& R, cv::Mat& t, float threshold, std::vector<uchar>& mask);
  int RansacE(const std::vector<cv::Point3f>& previous, const std::vector<cv::Point3f>& current, cv::Mat& E,
              float threshold, std::vector<uchar>& mask);
  int InliersCount(const std::vector<cv::Point3f>& previous, const std::vector<cv::Point3f>& current,
                   const cv::Mat& E, float threshold, int best, std::vector<uchar>& mask);
  int FrontPointCnt(const std::vector<cv::Point3f>& previous, const std::vector<cv::Point3f>& current,
                    const cv::Mat& R, const cv::Mat& t, const std::vector<uchar>& maskIn,
                    std::vector<uchar>& maskOut);
  int RotationRansac(cv::Mat& R, const float& threshold, std::vector<uchar>& mask);
  bool SolveRotation(const std::vector<int>& indices, Eigen::Matrix3d& R);
  void OptimizeRotLM(const std::vector<int>& indices, Eigen::Matrix3d& R);
  void BuildNormalEquations(const Eigen::Matrix3d& R, const std::vector<Eigen::Vector3d>& previous,
                            const std::vector<Eigen::Vector3d>& current);

  // The two debug pictures: both grey images side by side with the kept
  // tracks, and the previous image with the inliers of a mask.
  cv::Mat TrackingImage(const cv::Mat& grayPrevious, const cv::Mat& grayCurrent) const;
  cv::Mat RansacImage(const cv::Mat& grayPrevious, const std::vector<uchar>& mask) const;

  const Options& options() const { return options_; }
  const std::vector<cv::Point2f>& previousPoints() const { return previousPoints_; }
  const std::vector<cv::Point2f>& currentPoints() const { return currentPoints_; }
  std::vector<cv::Point3f>& previousRays() { return previousRays_; }
  std::vector<cv::Point3f>& currentRays() { return currentRays_; }
  bool rotationValid() const { return rotationValid_; }
  // Hypotheses drawn by the last RansacE.
  int ransacIterations() const { return ransacIterations_; }
  double lmCost() const { return lmCost_; }
  const Eigen::Matrix3d& lmHessian() const { return lmHessian_; }
  const Eigen::Vector3d& lmGradient() const { return lmGradient_; }
  // Kept pairs, for tests of the later stages.
  void SetPairs(std::vector<cv::Point2f> previous, std::vector<cv::Point2f> current) {
    previousPoints_ = std::move(previous);
    currentPoints_ = std::move(current);
  }

 private:
  Options options_;
  int height_ = 0;
  int width_ = 0;
  double focal_ = 0;
  cv::Mat grayPrevious_;
  cv::Mat grayCurrent_;
  std::vector<cv::Point2f> previousPoints_;
  std::vector<cv::Point2f> currentPoints_;
  std::shared_ptr<GeometryWrapperBase> projection_;
  std::vector<cv::Point3f> previousRays_;
  std::vector<cv::Point3f> currentRays_;
  std::vector<uchar> rotationMask_;
  bool rotationValid_ = false;
  int ransacIterations_ = 0;
  double lmCost_ = 0;
  double lmMu_ = 0;
  int lmNu_ = 0;
  Eigen::Matrix3d lmHessian_ = Eigen::Matrix3d::Zero();
  Eigen::Vector3d lmGradient_ = Eigen::Vector3d::Zero();
};

}  // namespace visionstab
}  // namespace zor
