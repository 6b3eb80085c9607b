// One correction per frame from the collected relative rotations: the
// integrated orientation is box-filtered, smoothed under the constraint that
// the output view stays inside the lens image, and pulled back to the raw
// orientation around failed estimates.
#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "quaternion_filter.h"
#include "vision_stabilizer_fisheye.h"

namespace zor {
namespace visionstab {

namespace {

constexpr int kBoxWindow = 20;
constexpr int kSmoothIterations = 120;
constexpr float kUnchangedWeight = 1e-6f;
constexpr int kFilledGap = 21;
constexpr int kBisectionSteps = 7;

// Equals the inverse for unit quaternions only.
Eigen::Quaterniond Conjugate(const Eigen::Quaterniond& q) { return Eigen::Quaterniond(q.w(), -q.x(), -q.y(), -q.z()); }

}  // namespace

// Interpolates along the shorter arc from a (t = 0) to b (t = 1). Since q and -q are the same
// rotation, the angle comes from the absolute dot product, and b's weight is negated when the dot
// product is negative.
Eigen::Quaterniond Slerp(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b, double t) {
  const double one = 1.0 - 2.220446049250313e-16;
  const double d = a.coeffs().dot(b.coeffs());
  const double ad = std::abs(d);
  double ka, kb;
  // For nearly identical inputs sin(theta) approaches zero and the division would break down, so
  // the weights become linear.
  if (ad >= one) {
    ka = 1 - t;
    kb = t;
  } else {
    const double theta = std::acos(ad);
    const double sinTheta = std::sin(theta);
    ka = std::sin((1 - t) * theta) / sinTheta;
    kb = std::sin(t * theta) / sinTheta;
  }
  if (d < 0) kb = -kb;
  Eigen::Quaterniond r;
  r.coeffs() = ka * a.coeffs() + kb * b.coeffs();
  return r;
}

void VisionStabilizerFisheyeImpl::GenerateStabilizationMotions() {
  const int n = frameCount_;
  if (n <= 0) return;
  // Every pair i (frames i and i + 1) gets its rotation; a pair that was
  // never estimated turns nothing.
  std::vector<cv::Mat> pairs(static_cast<size_t>(n - 1));
  for (size_t k = 0; k < relative_.size() && k < pairEnds_.size(); ++k) {
    // A pair is stored under its later frame, so end frame 5 fills slot 4, the motion from frame 4
    // to frame 5.
    const int i = pairEnds_[k] - 1;
    if (i >= 0 && i < n - 1) pairs[size_t(i)] = relative_[k];
  }
  absolute_.assign(size_t(n), cv::Mat());
  absolute_[0] = cv::Mat::eye(3, 3, CV_32F);
  for (int i = 0; i + 1 < n; ++i) {
    const cv::Mat& r = pairs[size_t(i)];
    // Left multiplication chains the motions: the result takes directions of frame 0 into frame i
    // + 1. A missing pair repeats the orientation before it.
    absolute_[size_t(i + 1)] = r.empty() ? absolute_[size_t(i)].clone() : cv::Mat(r * absolute_[size_t(i)]);
  }
  QuaternionList raw(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Reads the matrix transposed, which inverts a rotation: raw[i] takes directions of frame i
    // back to frame 0.
    const cv::Mat& a = absolute_[size_t(i)];
    Eigen::Matrix3d m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m(r, c) = double(a.at<float>(c, r));
    raw[size_t(i)] = Eigen::Quaterniond(m);
  }
  absolute_.clear();

  std::vector<float> weights;
  GenerateWeights(weights);

  QuaternionList smoothed = raw;
  QuaternionBoxFilter(kBoxWindow, raw, smoothed);
  // The box-filtered list is the starting point, while raw stays untouched as the reference for
  // the boundary test.
  SmoothRotations(raw, smoothed, kSmoothIterations);
  // Weight 1 replaces the smoothed orientation by the raw one, so the correction for that frame
  // turns nothing.
  for (int i = 0; i < n; ++i)
    if (weights[size_t(i)] > kUnchangedWeight)
      smoothed[size_t(i)] = Slerp(smoothed[size_t(i)], raw[size_t(i)], weights[size_t(i)]);
  corrections_.resize(size_t(n));
  // Takes a direction of the smoothed view into the raw frame, the same product that
  // SmoothRotations tests against the lens limits.
  for (int i = 0; i < n; ++i) corrections_[size_t(i)] = Conjugate(raw[size_t(i)]) * smoothed[size_t(i)];
}

std::vector<bool> VisionStabilizerFisheyeImpl::PairFlags() const {
  // Pairs start as failed, so one without an estimate is weighted like a failed one.
  std::vector<bool> flags(size_t(std::max(frameCount_ - 1, 0)), false);
  for (size_t k = 0; k < flags_.size() && k < pairEnds_.size(); ++k) {
    const int i = pairEnds_[k] - 1;
    if (i >= 0 && size_t(i) < flags.size()) flags[size_t(i)] = flags_[k];
  }
  return flags;
}

void VisionStabilizerFisheyeImpl::GenerateWeights(std::vector<float>& w) {
  const int n = frameCount_;
  w.assign(size_t(std::max(n, 0)), 0.0f);
  if (n < 2) return;
  const std::vector<bool> flags = PairFlags();
  int last = 0;
  for (int i = 0; i <= n - 2; ++i) {
    if (flags[size_t(i)]) continue;
    w[size_t(i)] = 1;
    w[size_t(i + 1)] = 1;
    // Fades out after a failure: frame i + 2 gets 0.9 and frame i + 9 gets 0.2.
    for (int k = i + 2; k <= std::min(i + 9, n - 1); ++k) w[size_t(k)] = 1.0f - float(k - i - 1) / 10.0f;
    // Short stretches between failures are held at 1 instead of fading out and in again. Failed
    // pairs 30 and 45 fill frames 31 to 44, while for 30 and 60 the gap of 29 is long enough for
    // both ramps. As last begins at 0, a failure among the first 21 pairs also pins the frames
    // from the start.
    if (i - last < kFilledGap) {
      for (int j = last; j < i; ++j) w[size_t(j)] = 1;
    } else {
      for (int m = i - 1; m >= std::max(i - 9, 0); --m) w[size_t(m)] = 1.0f - float(i - m) / 10.0f;
    }
    last = i + 1;
  }
}

void VisionStabilizerFisheyeImpl::SmoothRotations(const QuaternionList& q, QuaternionList& s, int iterations) {
  const int n = int(s.size());
  for (int it = 0; it < iterations; ++it) {
    if (n < 3) continue;
    // Neighbours are read from a copy of the last sweep, so the parallel tasks, which each write
    // their own s[i], neither race nor depend on order. The first and last frames stay as passed
    // in.
    const QuaternionList t = s;
    tbb::parallel_for(
        tbb::blocked_range<int>(1, n - 1, 1),
        [&](const tbb::blocked_range<int>& range) {
          for (int i = range.begin(); i != range.end(); ++i) {
            const Eigen::Quaterniond a = Slerp(t[size_t(i - 1)], t[size_t(i)], 0.5);
            const Eigen::Quaterniond b = Slerp(t[size_t(i)], t[size_t(i + 1)], 0.5);
            // The midpoint of two midpoints weights the neighbours about 1/4 each and the frame
            // itself 1/2.
            s[size_t(i)] = Slerp(a, b, 0.5);
            Eigen::Quaterniond p = Conjugate(q[size_t(i)]) * s[size_t(i)];
            const double norm2 = p.squaredNorm();
            // Repeated interpolation can let the length drift; it is removed before p is used as a
            // rotation.
            if (norm2 > 0) p.coeffs() /= std::sqrt(norm2);
            if (CheckIfOutOfBoundry(p)) BoundaryConstrainOrient(q[size_t(i)], s[size_t(i)]);
          }
        },
        tbb::auto_partitioner());
  }
}

// Tests the corners and edge midpoints of the output image, rotated by p: each must project, land
// inside the input image and lie within the lens circle. Without a lens the answer is true, which
// drives BoundaryConstrainOrient back to the raw orientation.
bool VisionStabilizerFisheyeImpl::CheckIfOutOfBoundry(const Eigen::Quaterniond& p) const {
  if (!lens_) return true;
  const double w = outWidth_ - 1, h = outHeight_ - 1;
  const Eigen::Vector2d points[8] = {{0, 0},     {w / 2, 0}, {w, 0},     {0, h / 2},
                                     {w, h / 2}, {0, h},     {w / 2, h}, {w, h}};
  const double maxX = resolution_.x - 1, maxY = resolution_.y - 1;
  for (const Eigen::Vector2d& point : points) {
    const Eigen::Vector3d ray = p * OutputRay(point.x(), point.y());
    Eigen::Vector2d pixel;
    if (!lens_->project(ray, pixel)) return true;
    if (pixel.x() < 0 || pixel.x() > maxX || pixel.y() < 0 || pixel.y() > maxY) return true;
    if (std::hypot(pixel.x() - lensCx_, pixel.y() - lensCy_) > lensRadius_) return true;
  }
  return false;
}

void VisionStabilizerFisheyeImpl::BoundaryConstrainOrient(const Eigen::Quaterniond& q, Eigen::Quaterniond& s) const {
  const Eigen::Quaterniond s0 = s;
  double lo = 0, hi = 1;
  // Bisects the fraction of the way from s0 to q. If views fit from 0.3 onwards, the seven steps
  // end with hi = 0.3046875, within 1/128 of the limit.
  for (int k = 0; k < kBisectionSteps; ++k) {
    const double m = (lo + hi) / 2;
    const Eigen::Quaterniond candidate = Slerp(s0, q, m);
    if (CheckIfOutOfBoundry(Conjugate(q) * candidate))
      lo = m;
    else
      hi = m;
  }
  // hi is the smallest fraction found to fit, whereas lo would lie outside. If no candidate fits,
  // hi is still 1 and s becomes the raw orientation.
  s = Slerp(s0, q, hi);
}

}  // namespace visionstab
}  // namespace zor
