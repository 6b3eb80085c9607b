// Rotation from the motion sensor's frame to the camera body, derived from the two lens axes.
#include <cmath>

#include "TemplateBlender.h"
#include "TemplateBlenderImpl.h"
#include "lens_transform.h"

namespace zor {
namespace stitcher {

namespace {

// Parses the offset text into Euler angles for two lenses, inverts each lens matrix to get the
// lens axis, and builds perpendicular body axes X, Y and Z from the pair. They are stored as
// columns and then inverted to give the result. Failure is silent: an early return leaves the
// caller's matrix as it was, so callers should give it a known value first.
bool supportedType(int t) {
  switch (t) {
    case 33: case 38: case 39: case 40: case 41: case 42: case 43: case 44: case 51: case 52:
    case 59: case 62: case 64: case 71: case 77: case 78: case 79: case 86: case 87:
      return true;
    default:
      return false;
  }
}

bool turnedAxisPair(int t) { return t == 71 || t == 77 || t == 78 || t == 79 || t == 86 || t == 87; }

cv::Mat unit(const cv::Mat& v) {
  cv::Mat out;
  cv::normalize(v, out, 1.0, 0.0, cv::NORM_L2);
  return out;
}

bool finite(const cv::Mat& v) { return cv::checkRange(v); }

}  // namespace

// Reads three consecutive floats from each input, so both must be continuous CV_32F vectors; a
// column view of a larger matrix would not do.
cv::Mat TemplateBlenderImpl::cross3f(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat out(3, 1, CV_32F);
  const float* p = a.ptr<float>();
  const float* q = b.ptr<float>();
  out.at<float>(0) = p[1] * q[2] - p[2] * q[1];
  out.at<float>(1) = p[2] * q[0] - p[0] * q[2];
  out.at<float>(2) = p[0] * q[1] - p[1] * q[0];
  return out;
}

void TemplateBlenderImpl::getRotationFromIMUToBody(std::string text, cv::Mat& rotation) {
  Offset offset;
  offset.setOffset(text);
  std::vector<float> roll, pitch, yaw;
  offset.getEuler(roll, pitch, yaw);
  // Unparsable or one-lens offsets give no rotation.
  if (roll.size() < 2 || pitch.size() < 2 || yaw.size() < 2) return;
  Lens::LENSTYPE t0 = Lens::LENSTYPE_NONE;
  if (!offset.getLensType(t0, 0)) return;
  if (yaw[0] == 0.f && pitch[0] == 0.f && (roll[0] == 0.f || roll[0] == 90.f || roll[0] == 180.f)) return;
  if (!supportedType(t0)) return;

  cv::Mat l0 = cv::Mat::eye(3, 3, CV_32F);
  Transform::rotPitch(pitch[0] + 90.f, l0.ptr<float>());
  Transform::rotYaw(yaw[0], l0.ptr<float>());
  Transform::rotRoll(roll[0], l0.ptr<float>());
  Transform::rotYaw(180.f, l0.ptr<float>());
  cv::Mat l1 = cv::Mat::eye(3, 3, CV_32F);
  Transform::rotPitch(pitch[1] + 90.f, l1.ptr<float>());
  Transform::rotYaw(yaw[1], l1.ptr<float>());
  Transform::rotRoll(roll[1], l1.ptr<float>());
  const cv::Mat q0 = l0.inv(cv::DECOMP_LU);
  const cv::Mat q1 = l1.inv(cv::DECOMP_LU);

  const cv::Mat ex = (cv::Mat_<float>(3, 1) << 1, 0, 0);
  const cv::Mat ey = (cv::Mat_<float>(3, 1) << 0, 1, 0);
  const cv::Mat ez = (cv::Mat_<float>(3, 1) << 0, 0, 1);
  const cv::Mat a0 = unit(q0 * ez);
  const cv::Mat a1 = unit(q1 * ez);
  // Zero when the axes are parallel or opposite; 1e-4 corresponds to about 0.8 degrees. Below that
  // the cross product of the axes is too small to give a direction, so lens 0's own axes are used.
  const float e = static_cast<float>(1.0 - std::fabs(a0.dot(a1)));

  cv::Mat X, Y, Z;
  if (e < 1e-4f) {
    if (turnedAxisPair(t0)) {
      Z = unit(-(q0 * ey));
      Y = unit(-(q0 * ex));
    } else {
      Z = unit(-(q0 * ex));
      Y = unit(q0 * ey);
    }
  } else {
    const cv::Mat s = unit(a0 + a1);
    const cv::Mat c = unit(cross3f(a0, a1));
    const cv::Mat d = unit(cross3f(c, s));
    // d runs along a1 - a0. The double product gives ez without its part along d, negated, and the
    // sign test turns it back. For d = (1, 0, 0) this yields Z = ez, then Y = ey and X = ex.
    Z = cross3f(d, cross3f(d, ez));
    if (Z.dot(ez) < 0) Z = -Z;
    Y = cross3f(d, Z);
    if (Y.dot(ey) < 0) Y = -Y;
    // An axis along the vertical leaves no body frame.
    if (cv::norm(Z) < 1e-6 || cv::norm(Y) < 1e-6) return;
    Y = unit(Y);
    Z = unit(Z);
  }
  X = unit(cross3f(Y, Z));
  // Normalising a zero vector gives zeros, not NaN, so the length of X is tested as well.
  if (!finite(X) || !finite(Y) || !finite(Z) || cv::norm(X) < 0.5) return;

  // A fitting matrix keeps its buffer, so other headers on it see the result.
  if (!(rotation.dims == 2 && rotation.rows == 3 && rotation.cols == 3 && rotation.type() == CV_32F &&
        rotation.data)) {
    rotation.create(3, 3, CV_32F);
  }
  X.copyTo(rotation.col(0));
  Y.copyTo(rotation.col(1));
  Z.copyTo(rotation.col(2));
  // The columns hold the body axes; the inverse maps Y to (0, 1, 0), for example. It is computed
  // into its own matrix before overwriting its source.
  const cv::Mat inverse = rotation.inv(cv::DECOMP_LU);
  inverse.copyTo(rotation);
}

void TemplateBlender::getRotationFromIMUToBody(std::string offsetString, cv::Mat& rotation) {
  const std::string copy = offsetString;
  TemplateBlenderImpl::getRotationFromIMUToBody(copy, rotation);
}

}  // namespace stitcher
}  // namespace zor
