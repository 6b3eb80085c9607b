// Robust refinement of the relative pose of two views from matched unit rays:
// a scene point X seen by both satisfies X_second = R * X_first + t.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zor {
namespace visionstab {

using RayList = std::vector<cv::Vec3f>;

// The translation is kept at this length after every step.
constexpr float kBaselineLength = 0.065f;

// params: 6 x 1 CV_32F, rotation vector then translation. residual becomes
// 3N x 1 CV_32F: per pair the distance on the sphere between the second-view
// ray and the closest direction of the first-view ray's line (sign-free).
void StereoResidual(const cv::Mat& params, const RayList& first, const RayList& second, cv::Mat& residual);
// Robust root-mean-square angular error in degrees (full weight within 0.2
// degree); 0 without pairs.
float StereoResidual(const cv::Mat& params, const RayList& first, const RayList& second);
// One damped Gauss-Newton step over six damping scales; keeps the step of the
// lowest cost and rescales the translation to kBaselineLength.
void UpdateParams(const cv::Mat& JtJ, const cv::Mat& Jtr, cv::Mat& params, const RayList& first,
                  const RayList& second);
// Fifteen robust steps from (R0, t0); R and t are written in each step that
// lowers the cost below the best so far, and are left as passed otherwise.
void SelfStereoCalibration1(const RayList& first, const RayList& second, const cv::Mat& R0, const cv::Mat& t0,
                            cv::Mat& R, cv::Mat& t);

}  // namespace visionstab
}  // namespace zor
