/*
 * Runs GuidedFilter on small synthetic images and compares the results with a slow reference built
 * from full-size box filters, with its own in-place calls, and with the codes and log lines
 * expected for refused input. NoisyStep supplies seeded float images and DirectGuided the
 * reference. With subsampling 1 the two filters must agree almost exactly; with subsampling 2 the
 * checks loosen to a PSNR and to edge and noise statistics.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "fast_guided_filter.h"
#include "isp_test_images.h"

namespace lumo {
namespace isp {
namespace {

using isp_test::LogOf;

// The guided filter written directly from its published formulas (no subsampling), in 0 .. 255.
cv::Mat DirectGuided(const cv::Mat& I8, const cv::Mat& p8, int r, double eps, double scale) {
  cv::Mat I, p;
  // The scale brings both inputs to 0 .. 255: 1.0 for 8-bit data, 255.0 for floats in 0 .. 1. The
  // same eps therefore smooths both kinds equally.
  I8.convertTo(I, CV_32F, scale);
  p8.convertTo(p, CV_32F, scale);
  const cv::Size k(2 * r + 1, 2 * r + 1);
  auto box = [&](const cv::Mat& m) {
    cv::Mat o;
    cv::boxFilter(m, o, CV_32F, k, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    return o;
  };
  const cv::Mat mI = box(I), mp = box(p), mIp = box(I.mul(p)), mII = box(I.mul(I));
  // eps belongs to a 0 .. 1 range, so it grows by 255 squared to fit variances of 0 .. 255 data:
  // 0.01 becomes 650.25. Where the guide is flat, the covariance and so a are 0, and b is the
  // local mean of p.
  const cv::Mat a = (mIp - mI.mul(mp)) / (mII - mI.mul(mI) + eps * 65025.0);
  const cv::Mat b = mp - a.mul(mI);
  cv::Mat q = box(a).mul(I) + box(b);
  return q / scale;
}

// A step from 0.25 to 0.75 at column width / 2 under Gaussian noise of deviation 0.05. The seed
// fixes the noise; values are not clamped to 0 .. 1.
cv::Mat NoisyStep(int width, int height, unsigned seed) {
  cv::Mat img(height, width, CV_32F, cv::Scalar(0.25f));
  img.colRange(width / 2, width).setTo(0.75f);
  cv::Mat noise(img.size(), CV_32F);
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 0.05);
  return img + noise;
}

TEST(GuidedFilter, ConstantImageAndRefusals) {
  // Guided by itself, any channel count: the self path takes every channel alike.
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4, CV_16UC4}) {
    cv::Mat flat(40, 60, type, cv::Scalar::all(91)), out;
    const int range = CV_MAT_DEPTH(type) == CV_8U ? 255 : 65535;
    ASSERT_EQ(GuidedFilter(flat, flat, out, 4, 0.01, 2, range).code, 0) << type;
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 91), 0) << type;
  }

  // The pixels of these images are never set, so each refusal has to follow from type, size and s
  // alone.
  struct Case {
    const char* name;
    cv::Mat guide, src;
    int s, code;
    const char* line;
  } cases[] = {
      {"3-channel guide, 1-channel input", cv::Mat(8, 8, CV_8UC3), cv::Mat(8, 8, CV_8UC1), 1, -2, "lumo: not implemented yet"},
      {"2 channels", cv::Mat(8, 8, CV_8UC2), cv::Mat(8, 8, CV_8UC2), 1, -3, "lumo: only supports 1 ot 3 channel image. "},
      {"16-bit signed", cv::Mat(8, 8, CV_16SC1), cv::Mat(8, 8, CV_16SC1), 1, -3, "lumo: type not supported"},
      {"depths differ", cv::Mat(8, 8, CV_8UC1), cv::Mat(8, 8, CV_16UC1), 1, -10, "lumo: INPUT AND GUIDE DEPTH NOT MATCH!!"},
      {"sizes differ", cv::Mat(8, 8, CV_8UC1), cv::Mat(8, 9, CV_8UC1), 1, -10, "lumo: INPUT AND GUIDE SIZE NOT MATCH!!"},
      {"subsampling 0", cv::Mat(8, 8, CV_8UC1), cv::Mat(8, 8, CV_8UC1), 0, -10, "lumo: GuidedFilter"},
      {"image smaller than s", cv::Mat(8, 3, CV_8UC1), cv::Mat(8, 3, CV_8UC1), 4, -10, "lumo: GuidedFilter"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat o;
    const std::string log = LogOf([&] { EXPECT_EQ(GuidedFilter(c.guide, c.src, o, 2, 0.01, c.s, 255).code, c.code); });
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  cv::UMat ug(8, 8, CV_8UC1);
  cv::Mat o;
  EXPECT_EQ(GuidedFilter(ug, cv::Mat(8, 8, CV_8UC1), o, 2, 0.01, 1, 255).code, -2);
}

TEST(GuidedFilter, InPlaceEqualsSeparateOutput) {
  const cv::Mat guide = NoisyStep(97, 61, 2);
  cv::Mat src = NoisyStep(97, 61, 3), separate;
  ASSERT_EQ(GuidedFilter(guide, src, separate, 6, 0.001, 2, 65535).code, 0);
  cv::Mat in_place = src.clone();
  ASSERT_EQ(GuidedFilter(guide, in_place, in_place, 6, 0.001, 2, 65535).code, 0);
  EXPECT_EQ(cv::norm(in_place, separate, cv::NORM_INF), 0);
  cv::Mat self = src.clone(), self_out;
  ASSERT_EQ(GuidedFilter(self, self, self_out, 6, 0.001, 2, 65535).code, 0);
  // Has to follow the separate-output call: here guide, input and output are one image, which is
  // overwritten.
  ASSERT_EQ(GuidedFilter(self, self, self, 6, 0.001, 2, 65535).code, 0);
  EXPECT_EQ(cv::norm(self, self_out, cv::NORM_INF), 0);
}

TEST(GuidedFilter, MatchesTheDirectFilter) {
  cv::Mat guide8(90, 120, CV_8UC1), src8(90, 120, CV_8UC1);
  cv::RNG rng(4);
  rng.fill(guide8, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(guide8, guide8, cv::Size(0, 0), 2);
  rng.fill(src8, cv::RNG::UNIFORM, 0, 256);
  // s = 1: the fast filter is the filter.
  cv::Mat out8;
  ASSERT_EQ(GuidedFilter(guide8, src8, out8, 5, 0.01, 1, 255).code, 0);
  cv::Mat direct8;
  DirectGuided(guide8, src8, 5, 0.01, 1.0).convertTo(direct8, CV_8U);
  EXPECT_LE(cv::norm(out8, direct8, cv::NORM_INF), 1.0);

  const cv::Mat g = NoisyStep(200, 120, 5), p = NoisyStep(200, 120, 6);
  cv::Mat outf;
  ASSERT_EQ(GuidedFilter(g, p, outf, 5, 0.01, 1, 65535).code, 0);
  EXPECT_LE(cv::norm(outf, DirectGuided(g, p, 5, 0.01, 255.0), cv::NORM_INF), 1e-4);

  // s = 2 on a noisy step guided by itself: close to the direct filter, the step kept, noise halved.
  cv::Mat fast;
  ASSERT_EQ(GuidedFilter(g, g, fast, 8, 0.01, 2, 65535).code, 0);
  const cv::Mat direct = DirectGuided(g, g, 8, 0.01, 255.0);
  const double mse = cv::norm(fast, direct, cv::NORM_L2SQR) / fast.total();
  // The peak is 1.0, so 40 dB allows a mean squared error of 1e-4, a typical deviation of 0.01.
  const double psnr = 10 * std::log10(1.0 / mse);
  std::printf("fast guided filter s=2 against the direct filter: %.1f dB\n", psnr);
  EXPECT_GE(psnr, 40.0);
  // The step is at column 100. The regions span columns 10 .. 69 and 130 .. 189, so windows of
  // radius 8 around their pixels don't reach it.
  const cv::Rect left(10, 10, 60, 100), right(130, 10, 60, 100);
  const double height = cv::mean(fast(right))[0] - cv::mean(fast(left))[0];
  EXPECT_GE(height, 0.9 * 0.5);
  cv::Scalar m0, sd0, m1, sd1;
  cv::meanStdDev(g(left), m0, sd0);
  cv::meanStdDev(fast(left), m1, sd1);
  EXPECT_LE(sd1[0], sd0[0] / 2);

  // 16-bit data: a negative mean b saturates to 0 before the final sum.
  cv::Mat g16, out16;
  cv::Mat(g * 65535.0).convertTo(g16, CV_16U);
  ASSERT_EQ(GuidedFilter(g16, g16, out16, 8, 0.01, 2, 65535).code, 0);
  cv::Mat back;
  out16.convertTo(back, CV_32F, 1.0 / 65535);
  // The tolerance of 0.002 is about 131 of the 65535 levels.
  EXPECT_LE(cv::norm(back(right), fast(right), cv::NORM_INF), 2e-3);
}

}  // namespace
}  // namespace isp
}  // namespace lumo
