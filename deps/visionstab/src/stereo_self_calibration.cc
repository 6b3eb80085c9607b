/*
 * Refines a relative pose from ray pairs by damped least squares. SelfStereoCalibration1 packs the
 * start pose into a 6 x 1 vector p; each round it differentiates the residuals numerically,
 * weights outliers down and hands the normal equations to UpdateParams, which changes p in place.
 * The StereoResidual overload returning a float judges both the trial steps and the finished
 * rounds. Parameters and residuals must be CV_32F, since they are read through float pointers.
 */
#include "stereo_self_calibration.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>

namespace zor {
namespace visionstab {

namespace {

constexpr float kDegPerRad = 57.295776f;

// The residual depends on the direction of t but not its length, which would otherwise drift from
// step to step. Fixing it here leaves the cost unchanged apart from rounding.
void ScaleTranslation(cv::Mat& params, float length) {
  cv::Mat t = params.rowRange(3, 6);
  const double n = cv::norm(t);
  // A zero translation has no direction to keep.
  if (n > 0) t *= length / n;
}

}  // namespace

void StereoResidual(const cv::Mat& params, const RayList& first, const RayList& second, cv::Mat& residual) {
  cv::Mat R;
  cv::Rodrigues(params.rowRange(0, 3), R);
  R.convertTo(R, CV_32F);
  const cv::Matx33f Rm(R.ptr<float>());
  const cv::Vec3f t(params.at<float>(3), params.at<float>(4), params.at<float>(5));
  const size_t n = std::min(first.size(), second.size());
  residual = cv::Mat::zeros(int(3 * n), 1, CV_32F);
  for (size_t i = 0; i < n; ++i) {
    const cv::Vec3f a = Rm * first[i];
    const cv::Vec3f& c = second[i];
    const float ac = a.dot(c), tc = t.dot(c), at = a.dot(t), tt = t.dot(t);
    float d = ac * at - tc;
    // s is the ratio of the coefficients of a and t in the projection of c onto their plane, so s
    // * a + t lies on the line of that projection. The divisor nears 0 when the projection is
    // parallel to a; the clamp keeps s finite.
    if (std::abs(d) < 1e-10f) d = d < 0 ? -1e-10f : 1e-10f;
    const float s = (at * tc - tt * ac) / d;
    const cv::Vec3f x = s * a + t;
    const cv::Vec3f xh = x / float(cv::norm(x));
    const cv::Vec3f plus = xh - c, minus = -xh - c;
    // Ties and NaN take the mirrored point.
    const cv::Vec3f r = plus.dot(plus) < minus.dot(minus) ? plus : minus;
    float* out = residual.ptr<float>(int(3 * i));
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
  }
}

float StereoResidual(const cv::Mat& params, const RayList& first, const RayList& second) {
  cv::Mat r;
  StereoResidual(params, first, second, r);
  float num = 0, den = 0;
  for (int i = 0; i + 2 < r.rows; i += 3) {
    const float* v = r.ptr<float>(i);
    const float e = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * kDegPerRad;
    // An error of 0.4 degree gets weight 0.5 and adds 0.5 * 0.16 = 0.08 to num; an error of 0
    // divides to infinity and gets weight 1.
    const float w = std::min(1.0f, 0.2f / e);
    num += w * e * e;
    den += w;
  }
  return std::sqrt(num / (den + 1e-20f));
}

void UpdateParams(const cv::Mat& JtJ, const cv::Mat& Jtr, cv::Mat& params, const RayList& first,
                  const RayList& second) {
  const float lambda0 = float(cv::trace(JtJ)[0] / JtJ.rows + 1e-6);
  float best = 1e6f;
  cv::Mat best_step = cv::Mat::zeros(6, 1, CV_32F);
  float sigma = 1.0f;
  for (int trial = 0; trial < 6; ++trial, sigma /= 100.0f) {
    const cv::Mat damped = JtJ + cv::Mat::eye(JtJ.rows, JtJ.cols, CV_32F) * (sigma * lambda0);
    cv::Mat step;
    if (!cv::solve(damped, Jtr, step, cv::DECOMP_CHOLESKY)) continue;
    cv::Mat dt = step.rowRange(3, 6);
    const double len = cv::norm(dt);
    if (len > 0.01) dt *= 0.01 / len;
    const float cost = StereoResidual(params - step, first, second);
    // A NaN cost fails this test. If no trial passes, best_step stays zero and the pose is kept.
    if (cost < best) {
      best = cost;
      best_step = step.clone();
    }
  }
  params -= best_step;
  ScaleTranslation(params, kBaselineLength);
}

void SelfStereoCalibration1(const RayList& first, const RayList& second, const cv::Mat& R0, const cv::Mat& t0,
                            cv::Mat& R, cv::Mat& t) {
  cv::Mat p(6, 1, CV_32F);
  cv::Mat rvec;
  cv::Mat r0;
  R0.convertTo(r0, CV_32F);
  cv::Rodrigues(r0, rvec);
  rvec.convertTo(p.rowRange(0, 3), CV_32F);
  cv::Mat t0f;
  t0.convertTo(t0f, CV_32F);
  t0f.reshape(1, 3).copyTo(p.rowRange(3, 6));
  if (first.empty() || second.empty()) return;
  float best = 1e6f;
  for (int iter = 0; iter < 15; ++iter) {
    cv::Mat r;
    StereoResidual(p, first, second, r);
    cv::Mat J(r.rows, 6, CV_32F);
    for (int k = 0; k < 6; ++k) {
      cv::Mat plus = p.clone(), minus = p.clone();
      plus.at<float>(k) += 0.001f;
      minus.at<float>(k) -= 0.001f;
      cv::Mat rp, rm;
      StereoResidual(plus, first, second, rp);
      StereoResidual(minus, first, second, rm);
      cv::Mat col = (rp - rm) / 0.002f;
      col.copyTo(J.col(k));
    }
    for (int i = 0; i + 2 < r.rows; i += 3) {
      const float* v = r.ptr<float>(i);
      const double e = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]) * 180.0 / CV_PI;
      // An error of 0.2 degree gives weight 0.5; as r and J are both scaled, it enters A and g as
      // 0.25.
      const float w = float(std::min(1.0, 0.1 / double(float(e))));
      r.rowRange(i, i + 3) *= w;
      J.rowRange(i, i + 3) *= w;
    }
    const cv::Mat A = J.t() * J;
    const cv::Mat g = J.t() * r;
    UpdateParams(A, g, p, first, second);
    const float c = StereoResidual(p, first, second);
    if (c < best) {
      best = c;
      cv::Mat rot;
      cv::Rodrigues(p.rowRange(0, 3), rot);
      rot.convertTo(R, CV_32F);
      // Without the clone t would share memory with p, which later rounds go on changing.
      t = p.rowRange(3, 6).clone();
    }
  }
}

}  // namespace visionstab
}  // namespace zor
