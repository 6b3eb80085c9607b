#include "lens_dewarp.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens_table.h"
#include "lens_transform.h"

namespace zor {
namespace {

float Poly41(float t) {
  std::vector<double> c;
  getLensDistortPoly(c, 41);
  return static_cast<float>(c[1]) * t + static_cast<float>(c[2]) * t * t + static_cast<float>(c[3]) * t * t * t +
         static_cast<float>(c[4]) * t * t * t * t;
}

cv::Mat Directions(const std::vector<cv::Vec3f>& dirs) {
  cv::Mat m(1, static_cast<int>(dirs.size()), CV_32FC3);
  for (size_t i = 0; i < dirs.size(); ++i) m.at<cv::Vec3f>(0, static_cast<int>(i)) = dirs[i];
  return m;
}

cv::Mat IdentityRotation() { return cv::Mat::eye(3, 3, CV_32F); }

TEST(DewarpMap, ClosedFormPositions) {
  const float cx = 1520, cy = 1520, radius = 1480;
  const int W = 6080, H = 3040;
  const float s45 = std::sin(float(M_PI) / 4), c45 = std::cos(float(M_PI) / 4);
  const cv::Mat dirs = Directions({
      {0, 0, 1},            // on the axis
      {s45, 0, c45},        // 45 degrees, towards +x
      {0, -2 * s45, 2 * c45},  // 45 degrees, towards -y, not unit length
      {1, 0, 0},            // 90 degrees
      {0, 0, -1},           // behind the lens: beyond 100 degrees
      {0, 0, 0},            // no direction
  });
  cv::Mat out(1, dirs.cols, CV_32FC2, cv::Scalar(-1, -1));
  Dewarp::getMap(out, dirs, cx, cy, radius, 41, W, H, dirs.cols, 1, IdentityRotation(), -1.f);

  const float scale = radius / Poly41(100.f);
  const float rho45 = scale * Poly41(45.f), rho90 = scale * Poly41(90.f);
  const cv::Vec2f expected[] = {
      {cx / W, cy / H}, {(rho45 + cx) / W, cy / H}, {cx / W, (cy - rho45) / H}, {(rho90 + cx) / W, cy / H},
      {0, 0},           {0, 0},
  };
  for (int i = 0; i < dirs.cols; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(out.at<cv::Vec2f>(0, i)[0], expected[i][0], 2e-5);
    EXPECT_NEAR(out.at<cv::Vec2f>(0, i)[1], expected[i][1], 2e-5);
  }
}

TEST(DewarpMap, LimitRotationAndClamping) {
  const cv::Mat dirs = Directions({{1, 0, 0}, {0.34202014f, 0, 0.93969262f}});
  cv::Mat out(1, 2, CV_32FC2, cv::Scalar(-1, -1));

  // A 60 degree limit keeps 20 degrees and rejects 90.
  Dewarp::getMap(out, dirs, 100, 50, 80, 41, 200, 100, 2, 1, IdentityRotation(), 60.f);
  EXPECT_EQ(out.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
  EXPECT_GT(out.at<cv::Vec2f>(0, 1)[0], 0.5f);

  // A rotation that turns +x onto the lens axis puts that direction at the centre.
  float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Transform::rotPitch(-90, r);
  Dewarp::getMap(out, dirs, 100, 50, 80, 41, 200, 100, 2, 1, cv::Mat(3, 3, CV_32F, r), -1.f);
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 0)[0], 0.5f, 1e-6);
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 0)[1], 0.5f, 1e-6);

  // A circle far larger than the image is held inside it.
  Dewarp::getMap(out, dirs, 100, 50, 1e6f, 41, 200, 100, 2, 1, IdentityRotation(), -1.f);
  EXPECT_FLOAT_EQ(out.at<cv::Vec2f>(0, 1)[0], 199.f / 200.f);
}

TEST(DewarpMap, UnusableInputGivesNoLensPixel) {
  const cv::Mat dirs = Directions({{0, 0, 1}});
  cv::Mat out(1, 1, CV_32FC2, cv::Scalar(-1, -1));
  // No field of view: the edge of the circle has no height.
  Dewarp::getMap(out, dirs, 10, 10, 10, 5, 20, 20, 1, 1, IdentityRotation(), -1.f);
  EXPECT_EQ(out.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
  // No image size.
  out.setTo(cv::Scalar(-1, -1));
  Dewarp::getMap(out, dirs, 10, 10, 10, 41, 0, 20, 1, 1, IdentityRotation(), -1.f);
  EXPECT_EQ(out.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
  // Nothing at all for a table of no rows, or a table larger than its storage.
  out.setTo(cv::Scalar(-1, -1));
  Dewarp::getMap(out, dirs, 10, 10, 10, 41, 20, 20, 1, 0, IdentityRotation(), -1.f);
  Dewarp::getMap(out, dirs, 10, 10, 10, 41, 20, 20, 2, 1, IdentityRotation(), -1.f);
  EXPECT_EQ(out.at<cv::Vec2f>(0, 0), cv::Vec2f(-1, -1));
}

}  // namespace
}  // namespace zor
