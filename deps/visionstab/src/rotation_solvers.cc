// The essential-matrix and pure-rotation solvers of the motion estimator and
// the robust refinement of a rotation, all on unit rays.
#include <algorithm>
#include <cmath>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <opencv2/calib3d.hpp>

#include "motion_estimator.h"

namespace zor {
namespace visionstab {

namespace {

constexpr int kMaxEssentialIterations = 800;
constexpr int kRotationIterations = 100;

// The matrix form of the cross product: Skew(v) * x equals v x x.
Eigen::Matrix3d Skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return m;
}

Eigen::Vector3d ToEigen(const cv::Point3f& p) { return Eigen::Vector3d(p.x, p.y, p.z); }

// Sum of squared chord lengths between rotated and observed rays, without the robust weights of
// BuildNormalEquations.
double Cost(const Eigen::Matrix3d& R, const std::vector<Eigen::Vector3d>& p, const std::vector<Eigen::Vector3d>& c) {
  double cost = 0;
  for (size_t i = 0; i < p.size(); ++i) cost += (R * p[i] - c[i]).squaredNorm();
  return cost;
}

}  // namespace

// Finds an essential matrix by RANSAC, splits it into its candidate poses and keeps the one that
// puts the largest number of inliers in front of both views. The returned count and the mask
// therefore cover just the pairs passing both tests.
int FMotionEstimator::FindRTFromSpherePairs(cv::Mat& R, cv::Mat& t, float threshold, std::vector<uchar>& mask) {
  cv::Mat E = cv::Mat::eye(3, 3, CV_32F);
  std::vector<uchar> m0(previousRays_.size(), 0);
  RansacE(previousRays_, currentRays_, E, threshold, m0);
  cv::Mat R1, R2, t1;
  cv::decomposeEssentialMat(E, R1, R2, t1);
  R1.convertTo(R1, CV_32F);
  R2.convertTo(R2, CV_32F);
  t1.convertTo(t1, CV_32F);
  const cv::Mat t2 = -t1;
  // The decomposition yields two rotations and a translation of unknown sign, hence four
  // combinations.
  const cv::Mat* rots[4] = {&R1, &R2, &R1, &R2};
  const cv::Mat* trans[4] = {&t1, &t1, &t2, &t2};
  std::vector<uchar> masks[4];
  int counts[4];
  for (int k = 0; k < 4; ++k)
    counts[k] = FrontPointCnt(previousRays_, currentRays_, *rots[k], *trans[k], m0, masks[k]);
  const int best = *std::max_element(counts, counts + 4);
  // A later candidate wins a tie.
  for (int k = 0; k < 4; ++k) {
    if (counts[k] != best) continue;
    rots[k]->copyTo(R);
    trans[k]->copyTo(t);
    mask = masks[k];
  }
  return best;
}

int FMotionEstimator::RansacE(const std::vector<cv::Point3f>& P, const std::vector<cv::Point3f>& C, cv::Mat& E,
                              float threshold, std::vector<uchar>& mask) {
  const int n = int(std::min(P.size(), C.size()));
  ransacIterations_ = 0;
  // Eight pairs are needed for one hypothesis; with fewer, E and mask are left as the caller set
  // them.
  if (n <= 7) return 0;
  E = cv::Mat::eye(3, 3, CV_32F);
  int best = 0;
  int successes = 0;
  // A default-constructed generator starts from a fixed state, so equal input gives equal samples.
  cv::RNG rng;
  std::vector<int> list(static_cast<size_t>(n));
  ransacIterations_ = 0;
  for (int iter = 0; iter < kMaxEssentialIterations; ++iter) {
    ++ransacIterations_;
    for (int i = 0; i < n; ++i) list[size_t(i)] = i;
    cv::Mat A(8, 9, CV_32F);
    for (int j = 0; j < 8; ++j) {
      const int c = rng.uniform(0, n - j);
      const int idx = list[size_t(c)];
      // Draws without repetition: the last unused entry moves into the drawn slot and the range
      // shrinks by one. With n = 10 the first draw covers slots 0 to 9, the second 0 to 8.
      list[size_t(c)] = list[size_t(n - 1 - j)];
      const cv::Point3f& p = P[size_t(idx)];
      const cv::Point3f& q = C[size_t(idx)];
      float* row = A.ptr<float>(j);
      const float cv3[3] = {q.x, q.y, q.z}, pv3[3] = {p.x, p.y, p.z};
      // One row holds the coefficients of the nine entries of E, row by row, in the constraint c^T
      // * E * p = 0.
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) row[3 * a + b] = cv3[a] * pv3[b];
    }
    cv::Mat x;
    // The scale of E is free, so its last entry is fixed at -1, which moves the ninth column to
    // the right-hand side. A singular sample is skipped; it uses up an iteration but does not
    // count as a success.
    if (!cv::solve(A.colRange(0, 8), A.col(8), x, cv::DECOMP_LU)) continue;
    cv::Mat candidate(3, 3, CV_32F);
    for (int k = 0; k < 8; ++k) candidate.at<float>(k / 3, k % 3) = x.at<float>(k);
    candidate.at<float>(2, 2) = -1.0f;
    candidate /= cv::norm(candidate);
    const int count = InliersCount(P, C, candidate, threshold, best, mask);
    if (count > best) {
      candidate.copyTo(E);
      best = count;
    }
    const float w = float(best) / float(n);
    const float q = std::min(0.999999f, 1.0f - std::pow(w, 8.0f));
    // The limit falls as the inlier share w rises: w = 0.8 gives about 175, and w = 1 makes the
    // logarithm infinite and leaves 50. While best is 0, the cap on q keeps the logarithm nonzero
    // and the limit far above the 800 iterations.
    const int limit = int(-10.0f / std::log10(q) + 50.0f);
    if (successes >= limit) break;
    ++successes;
  }
  // The loop leaves mask at the last hypothesis tried, perhaps only partly updated. Counting again
  // for the kept E, with -1 to rule out an early exit, makes the two match.
  InliersCount(P, C, E, threshold, -1, mask);
  return best;
}

int FMotionEstimator::InliersCount(const std::vector<cv::Point3f>& P, const std::vector<cv::Point3f>& C,
                                   const cv::Mat& E, float threshold, int best, std::vector<uchar>& mask) {
  const int n = int(std::min(P.size(), C.size()));
  mask.resize(size_t(n), 0);
  const cv::Matx33f e(E.ptr<float>());
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const cv::Vec3f p(P[size_t(i)]), c(C[size_t(i)]);
    // ep is the normal of the epipolar plane seen from the current view, and etc that of the
    // previous one. For unit rays, s over the normal's length is the sine of the ray's angle to
    // its plane.
    const cv::Vec3f ep = e * p;
    const cv::Vec3f etc = e.t() * c;
    const float s = std::abs(c.dot(ep));
    const float r1 = s / std::sqrt(ep.dot(ep));
    const float r2 = s / std::sqrt(etc.dot(etc));
    // The larger sine is turned into degrees off the plane: 0.001 gives about 0.057 and passes a
    // threshold of 0.1, while 0.002 gives about 0.115 and fails.
    const float err = std::abs(std::acos(std::max(r1, r2)) * 180.0f / float(CV_PI) - 90.0f);
    const bool inlier = threshold >= err;
    mask[size_t(i)] = inlier ? 1 : 0;
    count += inlier;
    // Stops once the remaining pairs cannot lift the count to best. With n = 100, i = 59 and count
    // = 20 at most 60 is reachable, so a best of 62 ends the loop. The mask entries after i then
    // keep their old values.
    if (n + count - i < best) return count;
  }
  return count;
}

int FMotionEstimator::FrontPointCnt(const std::vector<cv::Point3f>& P, const std::vector<cv::Point3f>& C,
                                    const cv::Mat& R, const cv::Mat& t, const std::vector<uchar>& maskIn,
                                    std::vector<uchar>& maskOut) {
  const size_t n = std::min(P.size(), C.size());
  maskOut.resize(n, 0);
  cv::Mat r64, t64;
  R.convertTo(r64, CV_64F);
  t.convertTo(t64, CV_64F);
  Eigen::Matrix3d rot;
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) rot(a, b) = r64.at<double>(a, b);
  const Eigen::Vector3d tr(t64.at<double>(0), t64.at<double>(1), t64.at<double>(2));
  int front = 0;
  for (size_t i = 0; i < n; ++i) {
    maskOut[i] = 0;
    // Only inliers of the essential matrix can count as lying in front.
    if (i >= maskIn.size() || !maskIn[i]) continue;
    const Eigen::Vector3d a = rot * ToEigen(P[i]);
    const Eigen::Vector3d c = ToEigen(C[i]);
    const double aa = a.squaredNorm(), cc = c.squaredNorm(), ac = a.dot(c), ct = c.dot(tr), at = a.dot(tr);
    // Solves s1 * a + t = s2 * c in the least-squares sense for the depths along both rays; m is
    // the determinant of that 2 x 2 system.
    double m = aa * cc - ac * ac;
    // Parallel rays make the determinant vanish; the floor keeps the division finite while
    // preserving the sign.
    if (std::abs(m) < 1e-12) m = m > 0 ? 1e-12 : -1e-12;
    const double s1 = (ac * ct - at * cc) / m;
    const double s2 = (aa * ct - ac * at) / m;
    // A scene point is visible in both views only if both depths are positive.
    if (s1 > 0 && s2 > 0) {
      maskOut[i] = 1;
      ++front;
    }
  }
  return front;
}

// Tries rotations from random triples, then refits and refines on the inliers of the best one. On
// each early return R is still the identity and rotationValid_ false, which makes EstimateMotion
// fall back to the essential matrix.
int FMotionEstimator::RotationRansac(cv::Mat& R, const float& threshold, std::vector<uchar>& mask) {
  const int n = int(std::min(previousRays_.size(), currentRays_.size()));
  R = cv::Mat::eye(3, 3, CV_32F);
  mask.assign(size_t(n), 0);
  rotationMask_.assign(size_t(n), 0);
  rotationValid_ = false;
  // A triple needs three distinct pairs.
  if (n < 3) return 0;
  int best = 0;
  cv::RNG rng;
  for (int iter = 0; iter < kRotationIterations; ++iter) {
    const int g = rng.uniform(0, n);
    int h = rng.uniform(0, n);
    while (h == g) h = rng.uniform(0, n);
    int l = rng.uniform(0, n);
    while (l == g || l == h) l = rng.uniform(0, n);
    Eigen::Matrix3d rh;
    // A triple whose rays are poorly spread is dropped and still uses up an iteration.
    if (!SolveRotation({g, h, l}, rh)) continue;
    int count = 0;
    for (int i = 0; i < n; ++i) {
      Eigen::Vector3d v = rh * ToEigen(previousRays_[size_t(i)]);
      if (v.squaredNorm() > 0) v.normalize();
      const double d = v.dot(ToEigen(currentRays_[size_t(i)]));
      // Rounding can put a dot product of unit rays just above 1.
      const bool inlier = d >= 0 && threshold > std::abs(std::acos(std::min(d, 1.0)) * 180.0 / M_PI);
      rotationMask_[size_t(i)] = inlier ? 1 : 0;
      count += inlier;
    }
    if (count > best) {
      best = count;
      // rotationMask_ is scratch space for the current hypothesis; the caller's mask changes only
      // on a strict improvement, so the earliest of equal hypotheses stays.
      mask = rotationMask_;
    }
  }
  if (best < 0.4 * options_.minMatches) return 0;
  std::vector<int> inliers;
  for (int i = 0; i < n; ++i)
    if (mask[size_t(i)]) inliers.push_back(i);
  Eigen::Matrix3d rm;
  if (!SolveRotation(inliers, rm)) return 0;
  OptimizeRotLM(inliers, rm);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) R.at<float>(a, b) = float(rm(a, b));
  rotationValid_ = true;
  return int(inliers.size());
}

bool FMotionEstimator::SolveRotation(const std::vector<int>& indices, Eigen::Matrix3d& R) {
  // The least-squares system of the nine entries of R is block diagonal: each row of
  // R solves S x = sum(p c_k) with the same S = sum(p p^T), whose eigenvalues are
  // the system's, each three times.
  Eigen::Matrix3d S = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d B = Eigen::Matrix3d::Zero();
  for (const int i : indices) {
    const Eigen::Vector3d p = ToEigen(previousRays_[size_t(i)]);
    const Eigen::Vector3d c = ToEigen(currentRays_[size_t(i)]);
    S += p * p.transpose();
    B += p * c.transpose();
  }
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(S, Eigen::EigenvaluesOnly);
  // The eigenvalues come in ascending order. Three mutually perpendicular unit rays give 1, 1, 1
  // and pass; coplanar rays give a smallest value of 0 and are rejected.
  const auto& lambda = eig.eigenvalues();
  // Rays too close to a plane or a line.
  if (lambda[0] < 0.01 || lambda[1] > 8 * lambda[0]) return false;
  // The solve yields the transposed matrix, as column k of B belongs to row k of R.
  const Eigen::Matrix3d R0 = S.ldlt().solve(B).transpose();
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(R0, Eigen::ComputeFullU | Eigen::ComputeFullV);
  // Dropping the singular values leaves the orthogonal part of the fit. Negating a 3 x 3 matrix
  // flips the sign of its determinant, so the result is a proper rotation and not a reflection.
  R = svd.matrixU() * svd.matrixV().transpose();
  if (R.determinant() <= 0) R = -R;
  return true;
}

// Levenberg-Marquardt refinement that changes R only when a step lowers the cost, so the result is
// no worse than the start by that measure. The damping shrinks after an accepted step and grows
// after a rejected one.
void FMotionEstimator::OptimizeRotLM(const std::vector<int>& indices, Eigen::Matrix3d& R) {
  std::vector<Eigen::Vector3d> p, c;
  p.reserve(indices.size());
  c.reserve(indices.size());
  for (const int i : indices) {
    p.push_back(ToEigen(previousRays_[size_t(i)]));
    c.push_back(ToEigen(currentRays_[size_t(i)]));
  }
  lmCost_ = Cost(R, p, c);
  BuildNormalEquations(R, p, c);
  const Eigen::Matrix3d& H = lmHessian_;
  lmMu_ = 1e-5 * std::max({std::abs(H(0, 0)), std::abs(H(1, 1)), std::abs(H(2, 2))});
  lmNu_ = 2;
  const double eps = 1e-6 * lmCost_;
  double gamma = 10000;
  int rejections = 0;
  // The bound is a fraction of the starting cost, so this exit is taken for a perfect fit, where
  // nothing is left to improve.
  if (lmCost_ <= eps) return;
  for (int iterations = 0;;) {
    Eigen::Matrix3d damped = lmHessian_;
    for (int k = 0; k < 3; ++k) damped(k, k) += lmMu_ * std::abs(lmHessian_(k, k));
    // Symmetric and positive definite: a sum of J^T J with a damped diagonal.
    const Eigen::Vector3d delta = damped.ldlt().solve(lmGradient_);
    // The floor avoids dividing by zero when the solved step vanishes.
    const double theta = std::max(1e-8, delta.norm());
    const Eigen::Vector3d u = delta / theta;
    const Eigen::Matrix3d step = std::cos(theta) * Eigen::Matrix3d::Identity() +
                                 (1 - std::cos(theta)) * u * u.transpose() + std::sin(theta) * Skew(u);
    // The step is applied on the right, matching the Jacobian -R * Skew(p); applying it on the
    // left would need a different Jacobian.
    const Eigen::Matrix3d next = R * step;
    const double nextCost = Cost(next, p, c);
    // Starts slightly above zero so that the division for rho stays defined for a zero step.
    double predicted = 1e-5;
    for (int k = 0; k < 3; ++k) predicted += delta[k] * (lmGradient_[k] + lmMu_ * lmHessian_(k, k) * delta[k]);
    const double rho = (lmCost_ - nextCost) / predicted;
    if (rho > 0 && std::isfinite(nextCost)) {
      // An accepted step scales the damping by 1/3 to 2/3: rho = 1 gives the lower end, rho = 0.5
      // the upper.
      lmMu_ *= std::max(1.0 / 3.0, std::min(2.0 / 3.0, 1 - std::pow(2 * rho - 1, 3)));
      lmNu_ = 2;
      R = next;
      lmCost_ = nextCost;
      BuildNormalEquations(R, p, c);
      gamma = lmGradient_.norm();
      rejections = 0;
    } else {
      // Successive rejections multiply the damping by 2, 4, 8 and so on, which quickly shortens
      // the step; lmHessian_ and lmGradient_ stay valid because R has not moved.
      lmMu_ *= lmNu_;
      lmNu_ *= 2;
      ++rejections;
    }
    ++iterations;
    if (iterations >= 20 || lmCost_ <= eps || gamma <= 1e-6 || rejections >= 10) break;
  }
}

void FMotionEstimator::BuildNormalEquations(const Eigen::Matrix3d& R, const std::vector<Eigen::Vector3d>& p,
                                            const std::vector<Eigen::Vector3d>& c) {
  lmHessian_.setZero();
  lmGradient_.setZero();
  for (size_t i = 0; i < p.size(); ++i) {
    const Eigen::Vector3d r = R * p[i] - c[i];
    const float e = float(r.norm() * 180.0 / M_PI);
    // Residuals beyond 0.2 degrees are weighted down so that outliers pull less: a residual of 0.4
    // gives m = 0.5 and a weight of 0.25. Zero is handled apart to avoid the division.
    const float m = e == 0 ? 1.0f : std::min(1.0f, 0.2f / e);
    const double w = double(m) * double(m);
    const Eigen::Matrix3d J = -R * Skew(p[i]);
    lmHessian_ += w * J.transpose() * J;
    // Accumulates the negative gradient, so that solving the damped system gives the descent step
    // directly.
    lmGradient_ -= w * J.transpose() * r;
  }
  // Both sides carry the same factor, so the solved step depends on it only through the damping,
  // while the stop test on the gradient norm sees the scaled value.
  lmHessian_ *= 10000;
  lmGradient_ *= 10000;
}

}  // namespace visionstab
}  // namespace zor
