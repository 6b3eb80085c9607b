/*
 * Checks the geometry helpers: rotations multiplied onto a caller's 3 x 3 matrix, bilinear lookup
 * through a wrapping table of pairs, the rescaling of a fisheye map, and nearest-pixel image
 * sampling by normalised coordinates. Expected values are closed forms or small tables that can be
 * worked out by hand. Outputs start with marker values where a skipped or refused write has to be
 * visible.
 */
#include "lens_transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lens_offset.h"

namespace zor {
namespace {

void Identity(float* m) {
  // Indexes 0, 4 and 8 are the diagonal of a 3 x 3 matrix stored as nine floats.
  for (int i = 0; i < 9; ++i) m[i] = i % 4 == 0 ? 1.f : 0.f;
}

void ExpectMatrixNear(const float* m, const double* expected, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], tol) << "element " << i;
}

TEST(LensRotation, ClosedFormAxes) {
  struct Case {
    void (*rot)(float, float*);
    float degrees;
    double expected[9];
  };
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  // Transform and Offset have to share one sign convention, so both run against the same closed
  // forms. The 390 degree row has to equal the 30 degree one.
  const Case cases[] = {
      {Transform::rotYaw, 90, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
      {Transform::rotYaw, 30, {c30, -s30, 0, s30, c30, 0, 0, 0, 1}},
      {Transform::rotRoll, 30, {1, 0, 0, 0, c30, -s30, 0, s30, c30}},
      {Transform::rotPitch, 30, {c30, 0, s30, 0, 1, 0, -s30, 0, c30}},
      {Transform::rotPitch, 390, {c30, 0, s30, 0, 1, 0, -s30, 0, c30}},
      {Offset::rotYaw, 90, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
      {Offset::rotRoll, -30, {1, 0, 0, 0, c30, s30, 0, -s30, c30}},
      {Offset::rotPitch, 30, {c30, 0, s30, 0, 1, 0, -s30, 0, c30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    float m[9];
    // The rotations multiply what is already in m, so it has to start as the identity for the
    // result to be the bare rotation.
    Identity(m);
    c.rot(c.degrees, m);
    ExpectMatrixNear(m, c.expected, 1e-6);
  }
}

TEST(LensRotation, FullTurnIsExactAndCallsComposeOnTheRight) {
  float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const float before[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Transform::rotRoll(360, m);
  // Exact equality is intended: a sine of a full turn that came out slightly off zero would change
  // these entries.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], before[i]);

  // pitch(90) then yaw(90): Ry(90) * Rz(90).
  Identity(m);
  Transform::rotPitch(90, m);
  Transform::rotYaw(90, m);
  // The order matters: Rz(90) * Ry(90) would have 0, -1, 0 as its first row.
  const double expected[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  ExpectMatrixNear(m, expected, 1e-6);
}

TEST(MapMerge, BilinearWithWraparound) {
  // 4 x 2 table whose pair at (c, r) is (10 c, 100 r).
  const int W = 4, H = 2;
  std::vector<float> table(2 * W * H);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      // Each entry is an x, y pair of floats, so a row takes 2 * W floats.
      table[2 * (r * W + c)] = 10.f * c;
      table[2 * (r * W + c) + 1] = 100.f * r;
    }
  struct Case {
    float x, y, ox, oy;
  };
  // For (3.5, 1.5) x blends column 3 (30) with column 0 (0) to 15, and y blends row 1 (100) with
  // row 0 (0) to 50.
  const Case cases[] = {
      {1.f, 0.f, 10.f, 0.f},     // on a node
      {1.5f, 0.5f, 15.f, 50.f},  // between four nodes
      {-0.5f, 0.f, 15.f, 0.f},   // half of the last column and half of column 0
      {4.f, 0.f, 0.f, 0.f},      // x = W reads column 0
      {3.5f, 1.5f, 15.f, 50.f},  // wraps in both directions
      {-8.f, -2.f, 0.f, 0.f},    // whole turns back to the origin
      {NAN, 0.f, 0.f, 0.f},      // a non-number reads the origin
  };
  std::vector<float> lookup, out(2 * std::size(cases), -1.f);
  for (const auto& c : cases) {
    lookup.push_back(c.x);
    lookup.push_back(c.y);
  }
  Transform::mapMerge(lookup.data(), table.data(), out.data(), static_cast<int>(std::size(cases)), 1, W, H,
                      MAPTYPE_DEFAULT);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(out[2 * i], cases[i].ox, 1e-4);
    EXPECT_NEAR(out[2 * i + 1], cases[i].oy, 1e-4);
  }

  // Explicit strides: one padded row each, the same result.
  std::vector<float> lookup2 = {1.5f, 0.5f, 99.f, 99.f}, out2(4, -1.f);
  // Strides are counted in floats: 4 for the padded lookup and output rows, 2 * W for the table.
  // The padding of the output stays unwritten.
  Transform::mapMerge(lookup2.data(), table.data(), out2.data(), 1, 1, W, H, 4, 2 * W, 4);
  EXPECT_NEAR(out2[0], 15.f, 1e-4);
  EXPECT_NEAR(out2[1], 50.f, 1e-4);
  EXPECT_EQ(out2[2], -1.f);

  // Nothing happens for an empty output or table.
  std::vector<float> untouched(2, -1.f);
  Transform::mapMerge(lookup.data(), table.data(), untouched.data(), 0, 1, W, H, MAPTYPE_DEFAULT);
  Transform::mapMerge(lookup.data(), table.data(), untouched.data(), 1, 1, 0, H, MAPTYPE_DEFAULT);
  EXPECT_EQ(untouched[0], -1.f);
}

TEST(Fisheye2SphereMap, HalvesUpperRowsAndShiftsLowerRows) {
  cv::Mat t(4, 2, CV_32FC2, cv::Scalar(0, 0));
  t.at<cv::Vec2f>(0, 0) = {1.f, 0.25f};
  t.at<cv::Vec2f>(1, 1) = {0.6f, 0.f};
  t.at<cv::Vec2f>(3, 0) = {0.f, 0.3f};
  t.at<cv::Vec2f>(2, 1) = {0.2f, 0.4f};
  t.at<cv::Vec2f>(3, 1) = {-0.5f, -0.5f};
  // In the upper half x becomes x / 2, in the lower half x / 2 + 0.5, so 0.2 turns into 0.6; y is
  // kept. The pair (-0.5, -0.5) passes through unchanged instead of becoming 0.25.
  Transform::convertFisheye2SphereMap_57KTo4K(t, 0);
  EXPECT_EQ(t.at<cv::Vec2f>(0, 0), cv::Vec2f(0.5f, 0.25f));
  EXPECT_EQ(t.at<cv::Vec2f>(1, 1), cv::Vec2f(0.3f, 0.f));
  EXPECT_EQ(t.at<cv::Vec2f>(3, 0), cv::Vec2f(0.5f, 0.3f));
  EXPECT_EQ(t.at<cv::Vec2f>(2, 1), cv::Vec2f(0.6f, 0.4f));
  EXPECT_EQ(t.at<cv::Vec2f>(0, 1), cv::Vec2f(0.f, 0.f));
  EXPECT_EQ(t.at<cv::Vec2f>(3, 1), cv::Vec2f(-0.5f, -0.5f));
}

TEST(ImageNormNearest, ResamplesThroughNormalisedTable) {
  // Source 5 x 4 of distinct 16-bit pixels; a table that mirrors it.
  cv::Mat src(4, 5, CV_16UC1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) src.at<uint16_t>(r, c) = static_cast<uint16_t>(100 * r + c);
  cv::Mat table(10, 5, CV_32FC2);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 5; ++c) table.at<cv::Vec2f>(r, c) = {1.f - c / 4.f, r < 5 ? 0.f : 1.f};
  // Three threads do not divide the ten rows evenly and twenty outnumber them; any row left out
  // would still hold 9999.
  for (int threads : {1, 3, 20}) {
    SCOPED_TRACE(threads);
    cv::Mat dst(10, 5, CV_16UC1, cv::Scalar(9999));
    Transform::getImageNorm_nn(src, dst, table, threads);
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 5; ++c) ASSERT_EQ(dst.at<uint16_t>(r, c), (r < 5 ? 0 : 300) + 4 - c) << r << "," << c;
  }

  // Three-channel bytes, a smaller output: the table is stepped through.
  cv::Mat src3(2, 2, CV_8UC3);
  src3.at<cv::Vec3b>(0, 0) = {1, 2, 3};
  src3.at<cv::Vec3b>(1, 1) = {7, 8, 9};
  cv::Mat table3(4, 4, CV_32FC2);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) table3.at<cv::Vec2f>(r, c) = {r < 2 ? 0.f : 1.f, r < 2 ? 0.f : 1.f};
  // The table is twice the output size, so output row 1 reads table row 2 and lands on source
  // pixel (1, 1). Without that step it would read row 1 and return pixel (0, 0).
  cv::Mat dst3(2, 2, CV_8UC3, cv::Scalar(0, 0, 0));
  Transform::getImageNorm_nn(src3, dst3, table3, 2);
  EXPECT_EQ(dst3.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(dst3.at<cv::Vec3b>(1, 0), cv::Vec3b(7, 8, 9));
}

TEST(ImageNormNearest, UnsupportedTypeThrowsBeforeWriting) {
  cv::Mat src(2, 2, CV_32FC1, cv::Scalar(1));
  cv::Mat dst(2, 2, CV_32FC1, cv::Scalar(5));
  cv::Mat table(2, 2, CV_32FC2, cv::Scalar(0, 0));
  // The error is a plain C string, so the handler has to catch const char*; a handler for
  // std::exception would miss it.
  try {
    Transform::getImageNorm_nn(src, dst, table, 2);
    FAIL() << "no exception";
  } catch (const char* what) {
    EXPECT_STREQ(what, "not supported type");
  }
  EXPECT_EQ(dst.at<float>(0, 0), 5.f);
}

}  // namespace
}  // namespace zor
