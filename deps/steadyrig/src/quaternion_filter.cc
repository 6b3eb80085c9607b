/*
 * Averages rotations as the dominant direction of a sum of outer products q q^T, which does not
 * change when q is negated. The box filter keeps one such 4x4 sum and slides it along the track,
 * adding the newest sample and subtracting the oldest, so the cost per step does not grow with the
 * window.
 */
#include "quaternion_filter.h"

#include <Eigen/SVD>
#include <algorithm>

namespace zor {
namespace {

Eigen::Matrix4d Outer(const Eigen::Quaterniond& q) { return q.coeffs() * q.coeffs().transpose(); }

Eigen::Quaterniond Principal(const Eigen::Matrix4d& m) {
  Eigen::JacobiSVD<Eigen::Matrix4d> svd(m, Eigen::ComputeFullU);
  Eigen::Quaterniond q;
  q.coeffs() = svd.matrixU().col(0);
  return q;
}

}  // namespace

Eigen::Quaterniond averageQuaternions(QuaternionList& qs) {
  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  for (const auto& q : qs) m += Outer(q);
  return Principal(m);
}

void QuaternionBoxFilter(int window, const QuaternionList& input, QuaternionList& out) {
  // Filtering in place would read outputs back as inputs.
  QuaternionList copy;
  if (&input == &out) copy = input;
  const QuaternionList& in = &input == &out ? copy : input;
  if (&input != &out && out.size() < in.size()) out = in;

  const int n = int(in.size());
  const int k = std::min(window / 2, n / 2 - 1);
  const int w = 2 * k;
  if (w + 2 >= n || w + 1 < 4) return;

  Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
  for (int i = 0; i <= w; ++i) {  // rising edge
    m += Outer(in[i]);
    if (i % 2 == 0) out[i / 2] = Principal(m);
  }
  for (int c = k + 1; c <= n - k - 1; ++c) {  // full windows
    m += Outer(in[c + k]);
    m -= Outer(in[c - k - 1]);
    out[c] = Principal(m);
  }
  // With n = 11 and w = 8 this drops in[2] to in[9]; after in[3] is gone, 7 samples remain, 4 to
  // 10, and their mean goes to out[7].
  for (int i = n - w - 1; i < n - 1; ++i) {  // falling edge: drop the oldest
    m -= Outer(in[i]);
    const int length = n - 1 - i;
    if (length % 2 == 1) out[n - 1 - (length - 1) / 2] = Principal(m);
  }
}

}  // namespace zor
