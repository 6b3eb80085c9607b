// Shared operations of the fusion back-ends: rotation tables, wrap-around
// widening, remap and blur, the fold back, gain maps and their shaping.
#include "image_fusion_base.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumo {
namespace {

// The base with its shared operations and no algorithm.
class Ops : public ImageFusionBase {
 public:
  Ops() : ImageFusionBase(200, 100) {}
  aError Init(int, int) override { return aError(0, ""); }
  aError GetRatioMap(cv::InputArray, cv::InputArray, cv::OutputArray, cv::OutputArray) override {
    return aError(0, "");
  }
};

TEST(ImageFusionBaseTest, RotationTablesWithoutTurn) {
  Ops ops;
  cv::Mat x, y;
  ops.GenScaledRotationMap(0, 0, 0, cv::Size(40, 20), x, y);
  ASSERT_EQ(x.size(), cv::Size(40, 20));
  for (int j = 0; j < 40; ++j) EXPECT_FLOAT_EQ(x.at<float>(0, j), 40 / 4 + 1);
  for (int i = 1; i < 20; ++i)
    for (int j = 0; j < 40; ++j) {
      EXPECT_NEAR(x.at<float>(i, j), j + 1, 1e-3) << i << "," << j;
      EXPECT_NEAR(y.at<float>(i, j), i * 19.0 / 20.0, 1e-3);
    }
  ops.GenScaledRotationMap(0, 0, 0, cv::Size(0, 5), x, y);
  EXPECT_TRUE(x.empty());
}

// A quarter turn and its opposite undo each other away from the poles.
TEST(ImageFusionBaseTest, QuarterTurnsInvertEachOther) {
  const int W = 200, H = 100;
  cv::Mat tx, ty, fx, fy;
  ScaledRotationMap(0, kFusionHalfPi, 0, cv::Size(W, H), tx, ty);
  ScaledRotationMap(0, -kFusionHalfPi, 0, cv::Size(W, H), fx, fy);
  for (int i = 20; i < 80; i += 7)
    for (int j = 10; j < 190; j += 13) {
      const float c = tx.at<float>(i, j) - 1, r = ty.at<float>(i, j);
      const float back_c = fx.at<float>(int(std::lround(r)), int(std::lround(c)) % W) - 1;
      const float back_r = fy.at<float>(int(std::lround(r)), int(std::lround(c)) % W);
      EXPECT_NEAR(back_r, i, 2.5) << i << "," << j;
      EXPECT_NEAR(back_c, j, 3.0) << i << "," << j;
    }
}

TEST(ImageFusionBaseTest, ExtendImageWidensByTheRoundedFraction) {
  Ops ops;
  struct {
    int cols;
    float fraction;
    int e;
  } cases[] = {{200, 0.03f, 6}, {150, 0.03f, 4}, {250, 0.03f, 8}, {200, 0.1f, 20}, {200, 0.0f, 0}};
  for (const auto& c : cases) {
    cv::Mat src(3, c.cols, CV_8UC1);
    for (int j = 0; j < c.cols; ++j) src.col(j).setTo(j % 251);
    cv::Mat dst;
    ops.ExtendImage(src, dst, c.fraction);
    ASSERT_EQ(dst.cols, c.cols + 2 * c.e) << c.cols;
    EXPECT_EQ(cv::norm(dst.colRange(c.e, c.e + c.cols), src, cv::NORM_INF), 0.0);
    if (c.e > 0) {
      EXPECT_EQ(cv::norm(dst.colRange(0, c.e), src.colRange(c.cols - c.e, c.cols), cv::NORM_INF), 0.0);
      EXPECT_EQ(cv::norm(dst.colRange(c.cols + c.e, c.cols + 2 * c.e), src.colRange(0, c.e), cv::NORM_INF), 0.0);
    }
  }
  // A destination of the right shape keeps its buffer.
  cv::Mat src(4, 200, CV_8UC3, cv::Scalar::all(5)), dst(4, 212, CV_8UC3);
  const uchar* before = dst.data;
  ops.ExtendImage(src, dst, 0.03f);
  EXPECT_EQ(dst.data, before);
}

TEST(ImageFusionBaseTest, RemapAndBlurWrapAroundTheLongitude) {
  Ops ops;
  cv::Mat src(2, 4, CV_32FC1);
  for (int j = 0; j < 4; ++j) src.col(j).setTo(10.0f * (j + 1));
  // Column 0.5 of the widened copy lies between the last column and the first.
  cv::Mat mx(1, 2, CV_32FC1, cv::Scalar(0.5)), my(1, 2, CV_32FC1, cv::Scalar(0));
  mx.at<float>(0, 1) = 4.5f;
  cv::Mat dst;
  ops.myRemap(src, mx, my, dst);
  EXPECT_FLOAT_EQ(dst.at<float>(0, 0), 25.0f);
  EXPECT_FLOAT_EQ(dst.at<float>(0, 1), 25.0f);

  // Three columns wide: the first column averages the last, itself and the second.
  cv::Mat img(3, 4, CV_32FC1);
  for (int j = 0; j < 4; ++j) img.col(j).setTo(float(j));
  cv::Mat blurred = img.clone();
  ops.myBlur(cv::Size(3, 1), blurred);
  EXPECT_FLOAT_EQ(blurred.at<float>(1, 0), (3 + 0 + 1) / 3.0f);
  EXPECT_FLOAT_EQ(blurred.at<float>(1, 3), (2 + 3 + 0) / 3.0f);
  // One column wide: a vertical box blur with reflected rows, only inside a region.
  cv::Mat big(5, 2, CV_32FC1, cv::Scalar(9));
  for (int i = 1; i < 4; ++i) big.row(i).setTo(float(i));
  cv::Mat region = big.rowRange(1, 4);
  ops.myBlur(cv::Size(1, 3), region);
  EXPECT_FLOAT_EQ(big.at<float>(1, 0), (2 + 1 + 2) / 3.0f);
  EXPECT_FLOAT_EQ(big.at<float>(2, 0), 2.0f);
  EXPECT_FLOAT_EQ(big.at<float>(0, 0), 9.0f);
}

TEST(ImageFusionBaseTest, FoldBlendsTheSeamColumns) {
  Ops ops;
  const int H = 30, e = 12, W = 2 * H;
  cv::Mat src(H, W + 2 * e, CV_8UC1, cv::Scalar(0));
  src.colRange(e, e + W).setTo(200);
  cv::Mat dst;
  ops.FuseLeftAndRightSide(src, dst);
  ASSERT_EQ(dst.size(), cv::Size(W, H));
  struct {
    int col;
    int value;
  } cols[] = {{0, 100}, {1, 108}, {11, 191}, {12, 200}, {W - e, 200}, {W - 1, 108}};
  for (const auto& c : cols) EXPECT_EQ(dst.at<uchar>(4, c.col), c.value) << c.col;
  // 0.5 * 201 + 0.5 * 100 truncates to 150.
  src.setTo(100);
  src.colRange(e, e + W).setTo(201);
  ops.FuseLeftAndRightSide(src, dst);
  EXPECT_EQ(dst.at<uchar>(0, 0), 150);

  // e = 1: the left column is the mean, the single right column keeps its value.
  cv::Mat one(4, 10, CV_8UC1, cv::Scalar(0));
  one.colRange(1, 9).setTo(201);
  ops.FuseLeftAndRightSide(one, dst);
  EXPECT_EQ(dst.at<uchar>(0, 0), 100);
  EXPECT_EQ(dst.at<uchar>(0, 7), 201);
  // e = 0: the first 2H columns, unblended.
  cv::Mat none(4, 9, CV_8UC1);
  for (int j = 0; j < 9; ++j) none.col(j).setTo(j);
  ops.FuseLeftAndRightSide(none, dst);
  EXPECT_EQ(cv::norm(dst, none.colRange(0, 8), cv::NORM_INF), 0.0);
  // Bands: an empty one blends nothing, rows outside a band stay central, bands past the image are clamped.
  cv::Mat tall(100, 240, CV_8UC3, cv::Scalar::all(0));
  tall.colRange(20, 220).setTo(cv::Scalar::all(180));
  ops.FuseLeftAndRightSide(tall, dst, 5, 4);
  EXPECT_EQ(cv::norm(dst, tall.colRange(20, 220), cv::NORM_INF), 0.0);
  ops.FuseLeftAndRightSide(tall, dst, 10, 89);
  EXPECT_EQ(cv::norm(dst.rowRange(0, 10), tall(cv::Rect(20, 0, 200, 10)), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(dst.rowRange(90, 100), tall(cv::Rect(20, 90, 200, 10)), cv::NORM_INF), 0.0);
  EXPECT_EQ(dst.at<cv::Vec3b>(50, 0)[0], 90);
  ops.FuseLeftAndRightSide(tall, dst, -5, 150);
  EXPECT_EQ(dst.at<cv::Vec3b>(99, 0)[0], 90);
  // Narrower than twice the height: OpenCV's region check.
  EXPECT_THROW(ops.FuseLeftAndRightSide(cv::Mat(10, 15, CV_8UC1), dst), cv::Exception);
  // Sides wider than the central part (more than six times the height) are refused too: their seams
  // ran past the central part's rows, before its first row and after its last.
  for (cv::Size size : {cv::Size(16, 2), cv::Size(62, 10)}) {
    cv::Mat wide(size, CV_8UC3, cv::Scalar::all(7));
    EXPECT_THROW(ops.FuseLeftAndRightSide(wide, dst), cv::Exception) << size;
    EXPECT_THROW(ops.FuseLeftAndRightSide(wide, dst, 1, 1), cv::Exception) << size;
    EXPECT_THROW(ops.FuseLeftAndRightSide(wide), cv::Exception) << size;
    EXPECT_EQ(wide.size(), size);
  }
  // Sides as wide as the central part still fold.
  cv::Mat widest(2, 12, CV_8UC1, cv::Scalar(4));
  ops.FuseLeftAndRightSide(widest, dst);
  EXPECT_EQ(dst.size(), cv::Size(4, 2));
  EXPECT_EQ(cv::norm(dst, cv::Mat(2, 4, CV_8UC1, cv::Scalar(4)), cv::NORM_INF), 0.0);
}

TEST(ImageFusionBaseTest, GainsOfSingleValues) {
  Ops ops;
  struct {
    uchar lens, fused;
    float gain;
  } cases[] = {{0, 0, 1.0f}, {255, 0, 0.5f}, {0, 255, 2.0f}, {100, 120, 375.0f / 355.0f}};
  for (const auto& c : cases) {
    cv::Mat lens(2, 1, CV_8UC1, cv::Scalar(c.lens)), fused(2, 1, CV_8UC1, cv::Scalar(c.fused)), a, b;
    ops.ComputeIntensityRatioMap(lens, lens, fused, a, b);
    EXPECT_FLOAT_EQ(a.at<float>(0, 0), c.gain);
    EXPECT_FLOAT_EQ(b.at<float>(1, 0), c.gain);
  }
}

TEST(ImageFusionBaseTest, RatioRowsOfTheFullAndBandedForms) {
  Ops ops;
  // H = 101: the first map computes rows 0 to 49 and repeats row 49; row 100 stays 0.
  cv::Mat lens(101, 3, CV_8UC3), fused(101, 3, CV_8UC3);
  for (int r = 0; r < 101; ++r) {
    lens.row(r).setTo(cv::Scalar::all(r));
    fused.row(r).setTo(cv::Scalar::all(r + 10));
  }
  cv::Mat a, b;
  ops.ComputeIntensityRatioMap(lens, lens, fused, fused, a, b);
  auto gain = [](int r) { return (r + 10 + 255.0f) / (r + 255.0f); };
  EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(20, 1)[0], gain(20));
  EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(80, 1)[0], gain(49));
  EXPECT_FLOAT_EQ(b.at<cv::Vec3f>(80, 1)[0], gain(80));
  EXPECT_FLOAT_EQ(b.at<cv::Vec3f>(20, 1)[0], gain(50));
  EXPECT_EQ(a.at<cv::Vec3f>(100, 1), cv::Vec3f());
  EXPECT_EQ(b.at<cv::Vec3f>(100, 1), cv::Vec3f());

  // Banded, H = 100 and f = 10: rows 10 to 89 written, the others kept.
  cv::Mat l100 = lens.rowRange(0, 100).clone(), f100 = fused.rowRange(0, 100).clone();
  cv::Mat ma(100, 3, CV_32FC3, cv::Scalar::all(7)), mb(100, 3, CV_32FC3, cv::Scalar::all(7));
  ops.ComputeIntensityRatioMap(l100, l100, f100, f100, ma, mb, 10, 89);
  for (int r : {0, 9, 90, 99}) {
    EXPECT_EQ(ma.at<cv::Vec3f>(r, 0), cv::Vec3f(7, 7, 7)) << r;
    EXPECT_EQ(mb.at<cv::Vec3f>(r, 0), cv::Vec3f(7, 7, 7)) << r;
  }
  EXPECT_FLOAT_EQ(ma.at<cv::Vec3f>(10, 0)[0], gain(10));
  EXPECT_FLOAT_EQ(ma.at<cv::Vec3f>(49, 0)[0], gain(49));
  EXPECT_FLOAT_EQ(ma.at<cv::Vec3f>(89, 0)[0], gain(49));
  EXPECT_FLOAT_EQ(mb.at<cv::Vec3f>(89, 0)[0], gain(89));
  EXPECT_FLOAT_EQ(mb.at<cv::Vec3f>(10, 0)[0], gain(50));
  // f = 50: nothing written; a map of another type is replaced by zeros.
  cv::Mat keep = ma.clone();
  ops.ComputeIntensityRatioMap(l100, l100, f100, f100, ma, mb, 50, 49);
  EXPECT_EQ(cv::norm(ma, keep, cv::NORM_INF), 0.0);
  cv::Mat wide(100, 3, CV_64FC3, cv::Scalar::all(3));
  ops.ComputeIntensityRatioMap(l100, l100, f100, f100, wide, mb, 50, 49);
  EXPECT_EQ(wide.type(), CV_32FC3);
  EXPECT_EQ(cv::countNonZero(wide.reshape(1)), 0);
}

TEST(ImageFusionBaseTest, ControlRatioMapFadesTheOuterQuarter) {
  Ops ops;
  cv::Mat a(100, 4, CV_32FC3, cv::Scalar::all(2)), b(100, 4, CV_32FC3, cv::Scalar::all(2));
  ops.ControlRatioMap(a, b);
  EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(0, 2)[1], 1.0f);
  EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(24, 2)[1], 2 * 0.96f + 0.04f);
  EXPECT_FLOAT_EQ(a.at<cv::Vec3f>(25, 2)[1], 2.0f);
  EXPECT_FLOAT_EQ(b.at<cv::Vec3f>(99, 2)[1], 1.0f);
  EXPECT_FLOAT_EQ(b.at<cv::Vec3f>(75, 2)[1], 2 * 0.96f + 0.04f);
  EXPECT_FLOAT_EQ(b.at<cv::Vec3f>(74, 2)[1], 2.0f);
  cv::Mat small(3, 4, CV_32FC3, cv::Scalar::all(2)), other = small.clone();
  ops.ControlRatioMap(small, other);
  EXPECT_FLOAT_EQ(small.at<cv::Vec3f>(0, 0)[0], 2.0f);
}

TEST(ImageFusionBaseTest, ControlRatioMap3MeetsAtTheEdges) {
  Ops ops;
  cv::Mat m(30, 200, CV_32FC3, cv::Scalar::all(1));
  m.col(0).setTo(cv::Scalar::all(0.8));
  m.col(199).setTo(cv::Scalar::all(1.2));
  ops.ControlRatioMap3(m);
  EXPECT_FLOAT_EQ(m.at<cv::Vec3f>(5, 0)[2], 1.0f);
  EXPECT_FLOAT_EQ(m.at<cv::Vec3f>(5, 199)[2], 1.0f);
  EXPECT_NEAR(m.at<cv::Vec3f>(19, 1)[0], (1 - 1.25f) * 0.05f + 1.25f, 1e-6);
  EXPECT_NEAR(m.at<cv::Vec3f>(19, 198)[0], (1 - 1 / 1.2f) * 0.05f + 1 / 1.2f, 1e-6);
  EXPECT_FLOAT_EQ(m.at<cv::Vec3f>(20, 0)[0], 0.8f);
  cv::Mat narrow(5, 9, CV_32FC3, cv::Scalar::all(3));
  narrow.col(0).setTo(cv::Scalar::all(1));
  ops.ControlRatioMap3(narrow);
  EXPECT_FLOAT_EQ(narrow.at<cv::Vec3f>(0, 0)[0], 1.0f);
}

}  // namespace
}  // namespace lumo
