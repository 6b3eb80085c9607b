#include <gtest/gtest.h>

#include "lens_transform.h"

namespace zor {
namespace {

using V1f = cv::Vec<float, 1>;

// Float ramp v = 2x + 3y (+ 100 in channel 1).
cv::Mat Ramp(int rows, int cols) {
  cv::Mat m(rows, cols, CV_32FC2);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<cv::Vec2f>(y, x) = cv::Vec2f(2.f * x + 3.f * y, 100 + 2.f * x + 3.f * y);
  return m;
}

float At(void (*f)(const cv::Mat&, const cv::Vec2f&, cv::Vec2f&, int), const cv::Mat& img, float x, float y) {
  cv::Vec2f out(-7, -7);
  f(img, cv::Vec2f(x, y), out, 2);
  return out[0];
}

TEST(Sampling, BordersAndRamps) {
  const cv::Mat img = Ramp(5, 8);
  struct Case {
    void (*f)(const cv::Mat&, const cv::Vec2f&, cv::Vec2f&, int);
    float x, y, expected;
  };
  const Case cases[] = {
      {&Transform::slerp00<cv::Vec2f>, 2.25f, 1.5f, 2 * 2.25f + 3 * 1.5f},  // bilinear is exact on a ramp
      {&Transform::slerp11<cv::Vec2f>, 2.25f, 1.5f, 2 * 2.25f + 3 * 1.5f},
      {&Transform::slerp00<cv::Vec2f>, 8 - 0.3f, 2, 2 * 7 + 3 * 2},          // clamped to the last column
      {&Transform::slerp00<cv::Vec2f>, -3, -2, 0},
      {&Transform::slerp10<cv::Vec2f>, -0.5f, 0, 0.5f * 14 + 0.5f * 0},     // 7.5: half of 7 and of 0
      {&Transform::slerp10<cv::Vec2f>, 8.25f, 0, 2 * 0.25f},
      {&Transform::slerp10<cv::Vec2f>, -8, 1, 3},                            // wraps to exactly 8: column 0
      {&Transform::slerp10<cv::Vec2f>, -1e-8f, 1, 3},                        // -1e-8 + 8 rounds to 8
      {&Transform::slerp01<cv::Vec2f>, 0, -1, 3 * 4},                        // row 4 exactly
      {&Transform::slerp01<cv::Vec2f>, 0, 5, 0},
      {&Transform::slerpNorm00<cv::Vec2f>, 1, 1, 2 * 7 + 3 * 4},
      {&Transform::slerpNorm01<cv::Vec2f>, 1, 1, 2 * 7 + 3 * 4},
      {&Transform::slerpNorm00<cv::Vec2f>, 0.5f, 0.5f, 2 * 4 + 3 * 2.5f},
      {&Transform::slerpNorm11<cv::Vec2f>, 0.5f, 0.5f, 2 * 3.5f + 3 * 2},
  };
  for (const Case& c : cases) EXPECT_NEAR(At(c.f, img, c.x, c.y), c.expected, 1e-4) << c.x << "," << c.y;

  // Nothing is written for an empty image or no channels.
  cv::Vec2f out(-7, -7);
  Transform::slerp00(cv::Mat(), cv::Vec2f(1, 1), out, 2);
  Transform::slerp11(img, cv::Vec2f(1, 1), out, 0);
  EXPECT_EQ(out, cv::Vec2f(-7, -7));
  Transform::slerp00(img, cv::Vec2f(1, 1), out, 1);
  EXPECT_EQ(out[1], -7);

  // Integer pixels are truncated: 10.9 is stored as 10.
  cv::Mat u8(1, 2, CV_8UC1), u16(1, 2, CV_16UC1);
  u8.at<uint8_t>(0, 0) = 10;
  u8.at<uint8_t>(0, 1) = 11;
  u16.at<uint16_t>(0, 0) = 10;
  u16.at<uint16_t>(0, 1) = 11;
  cv::Vec<uint8_t, 1> b;
  cv::Vec<uint16_t, 1> s;
  Transform::slerp00(u8, cv::Vec2f(0.9f, 0), b, 1);
  Transform::slerp00(u16, cv::Vec2f(0.9f, 0), s, 1);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(s[0], 10);
}

TEST(Sampling, RemapPlainAndMasked) {
  cv::Mat src(4, 4, CV_32FC1);
  for (int i = 0; i < 16; ++i) src.at<float>(i / 4, i % 4) = static_cast<float>(i + 1);
  cv::Mat map(1, 4, CV_32FC2);
  map.at<cv::Vec2f>(0, 0) = cv::Vec2f(0, 2);    // x = 0
  map.at<cv::Vec2f>(0, 1) = cv::Vec2f(0.5f, 0);  // y = 0
  map.at<cv::Vec2f>(0, 2) = cv::Vec2f(0, 0);
  map.at<cv::Vec2f>(0, 3) = cv::Vec2f(1, 1);
  cv::Mat dst(1, 4, CV_32FC1, cv::Scalar(-1));
  Transform::getImageT<V1f>(src, dst, map, 0, 0);
  EXPECT_EQ(dst.at<float>(0, 0), -1);
  EXPECT_EQ(dst.at<float>(0, 1), -1);
  EXPECT_EQ(dst.at<float>(0, 2), -1);
  EXPECT_EQ(dst.at<float>(0, 3), 6);

  cv::Mat u16;
  src.convertTo(u16, CV_16UC1);
  cv::Mat out(1, 4, CV_16UC1, cv::Scalar(99));
  cv::Mat mask(1, 4, CV_8UC1, cv::Scalar(255));
  mask.at<uint8_t>(0, 3) = 0;
  Transform::getImageT<cv::Vec<uint16_t, 1>>(u16, out, map, mask, 0, 0);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 9);   // (0, 2) is sampled
  EXPECT_EQ(out.at<uint16_t>(0, 1), 1);   // (0.5, 0): truncated blend of 1 and 2
  EXPECT_EQ(out.at<uint16_t>(0, 2), 99);  // (0, 0) skipped
  EXPECT_EQ(out.at<uint16_t>(0, 3), 99);  // masked out

  cv::Mat rgb(4, 4, CV_8UC3, cv::Scalar(10, 20, 30)), rgbOut(1, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  Transform::getImageT<cv::Vec3b>(rgb, rgbOut, map, mask, 0, 0);
  EXPECT_EQ(rgbOut.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(rgbOut.at<cv::Vec3b>(0, 1), cv::Vec3b(10, 20, 30));

  // An empty map leaves the destination.
  cv::Mat kept(2, 2, CV_32FC1, cv::Scalar(5));
  Transform::getImageT<V1f>(src, kept, cv::Mat(), 0, 0);
  EXPECT_EQ(cv::countNonZero(kept != 5), 0);
}

TEST(Sampling, MapOfAnotherSizeIsSampledAsAPanorama) {
  const cv::Mat src = [] {
    cv::Mat m(1, 16, CV_32FC1);
    for (int x = 0; x < 16; ++x) m.at<float>(0, x) = static_cast<float>(x);
    return m;
  }();
  // Map of half the destination's width: read at x / 2, wrapping at its right edge.
  cv::Mat map(1, 4, CV_32FC2);
  for (int x = 0; x < 4; ++x) map.at<cv::Vec2f>(0, x) = cv::Vec2f(2.f + 4 * x, 0.5f);
  cv::Mat dst(1, 8, CV_32FC1, cv::Scalar(0));
  Transform::getImageT<V1f>(src, dst, map, 0, 0);
  EXPECT_FLOAT_EQ(dst.at<float>(0, 2), 6);   // map column 1
  EXPECT_FLOAT_EQ(dst.at<float>(0, 3), 8);   // halfway between map columns 1 and 2
  EXPECT_FLOAT_EQ(dst.at<float>(0, 7), 8);   // halfway between map column 3 (14) and column 0 (2)
}

}  // namespace
}  // namespace zor
