// The CPU steps on fixtures small enough to follow by hand, and on real frames.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cartoon_style_base.h"
#include "cartoon_style_cpu.h"
#include "cvt_color.h"
#include "video_fixtures.h"

namespace lumo {
namespace {

class CartoonSteps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base_.Init(16, 12).ok()); }
  CartoonStyleBase base_;
};

TEST_F(CartoonSteps, UniformFrameEdgesFieldAndLuma) {
  const cv::Mat gray(12, 16, CV_8UC1, cv::Scalar(130));
  cv::Mat edges, field;
  base_.EdgeXDoG(gray, edges, {4.5f, 0.8f, 0.97f, 10.0f});
  EXPECT_EQ(cv::countNonZero(edges != 255), 0);
  base_.CalcVectorField(gray, field, 13, 2.0f);
  for (int y = 0; y < field.rows; ++y)
    for (int x = 0; x < field.cols; ++x) {
      const cv::Vec2f v = field.at<cv::Vec2f>(y, x);
      ASSERT_EQ(v[0], 2.0f);
      ASSERT_EQ(v[1], 0.0f);
      ASSERT_TRUE(std::signbit(v[1]));
    }
  base_.LicFilter(edges, field, 10);
  EXPECT_EQ(cv::countNonZero(edges != 254), 0);
  base_.LicFilter(edges, field, 5);
  EXPECT_EQ(cv::countNonZero(edges != 253), 0);

  // Luma 255 posterised to 255, darkened by 253: 252; chroma kept.
  cv::Mat yuv(12, 16, CV_8UC3, cv::Scalar(255, 128, 128)), out;
  base_.GetCarToon(edges, yuv, out);
  EXPECT_EQ(yuv.at<cv::Vec3b>(5, 5), cv::Vec3b(252, 128, 128));
  EXPECT_EQ(out.type(), CV_8UC3);
}

TEST_F(CartoonSteps, VerticalEdgeKeepsItsLine) {
  // Gradients along x only: the field must run along the edge (y), so the LIC keeps the
  // dark line on the edge's dark side instead of averaging it across the edge.
  cv::Mat gray(40, 40, CV_8UC1, cv::Scalar(200));
  gray(cv::Rect(0, 0, 20, 40)).setTo(40);
  cv::Mat edges, field;
  base_.EdgeXDoG(gray, edges, {4.5f, 0.8f, 0.97f, 10.0f});
  base_.CalcVectorField(gray, field, 13, 2.0f);
  const cv::Vec2f v = field.at<cv::Vec2f>(20, 19);
  EXPECT_NEAR(v[0], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(std::fabs(v[1]), 2.0f);
  base_.LicFilter(edges, field, 10);
  base_.LicFilter(edges, field, 5);
  for (int y = 5; y < 35; ++y) EXPECT_LT(edges.at<uint8_t>(y, 19), 64) << y;
}

TEST_F(CartoonSteps, XDoGBorderAndShortImages) {
  // A dark square: dark inside its edge, the outermost rows and columns stay 255.
  cv::Mat gray(12, 16, CV_8UC1, cv::Scalar(200));
  gray(cv::Rect(0, 0, 8, 12)).setTo(20);
  cv::Mat edges;
  base_.EdgeXDoG(gray, edges, {4.5f, 0.8f, 0.97f, 10.0f});
  EXPECT_EQ(edges.at<uint8_t>(6, 7), 0);
  EXPECT_EQ(edges.at<uint8_t>(6, 8), 255);
  EXPECT_EQ(edges.at<uint8_t>(0, 7), 255);
  EXPECT_EQ(edges.at<uint8_t>(11, 7), 255);
  for (const cv::Size size : {cv::Size(16, 2), cv::Size(2, 12), cv::Size(1, 1)}) {
    cv::Mat small(size, CV_8UC1, cv::Scalar(0));
    small.at<uint8_t>(0, 0) = 255;
    base_.EdgeXDoG(small, edges, {4.5f, 0.8f, 0.97f, 10.0f});
    EXPECT_EQ(cv::countNonZero(edges != 255), 0) << size;
  }
}

TEST_F(CartoonSteps, LicTracesStopAtBorderAndZeroField) {
  const cv::Mat ramp = [] {
    cv::Mat m(1, 8, CV_8UC1);
    for (int x = 0; x < 8; ++x) m.at<uint8_t>(0, x) = uint8_t(x * 30);
    return m;
  }();
  const cv::Mat right(1, 8, CV_32FC2, cv::Scalar(1.0f, 0.0f));
  const auto lic = [&](const cv::Mat& field, int length) {
    cv::Mat img = ramp.clone();
    base_.LicFilter(img, field, length);
    return img;
  };
  // Pixel 0: the backward trace takes the centre and ends at -1; the forward trace runs two steps.
  const cv::Mat l3 = lic(right, 3);
  EXPECT_EQ(l3.at<uint8_t>(0, 0), (225 * 30) / (1 + 248 * 2 + 225));
  // Last pixel: the forward trace leaves after its first sample.
  EXPECT_EQ(l3.at<uint8_t>(0, 7), (248 * 210 + 225 * 180 + 248 * 210) / (1 + 248 * 2 + 225));
  // Length below 2: every pixel 0.
  EXPECT_EQ(cv::countNonZero(lic(right, 1)), 0);
  // A zero field vector ends a trace before its sample: only the weight sum's 1 is left.
  EXPECT_EQ(cv::countNonZero(lic(cv::Mat(1, 8, CV_32FC2, cv::Scalar(0.0f, 0.0f)), 10)), 0);
  // A vertical field on one row: each trace leaves after the centre sample.
  const cv::Mat vertical = lic(cv::Mat(1, 8, CV_32FC2, cv::Scalar(0.0f, 1.0f)), 10);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(vertical.at<uint8_t>(0, x), x * 30 * 496 / 497) << x;
}

// A real frame's luma through step 1 and step 2, against its luma gradient (Sobel
// magnitude). The outline lies on the dark side of an edge, so about half of the
// strong-gradient pixels are dark themselves; nearly all have a dark pixel beside them.
struct EdgeShares {
  double dark_strong = 0;       // top 5 % gradient pixels below 128
  double dark_near_strong = 0;  // ... with a pixel below 128 in their 3 x 3 neighbourhood
  double light_flat = 0;        // flattest half at 250 or more
};

EdgeShares MeasureEdges(const cv::Mat& bgr) {
  CartoonStyleBase base;
  base.Init(bgr.cols, bgr.rows);
  cv::Mat yuv, gray, edges, field;
  EXPECT_TRUE(ConvertImageFormat(bgr, ePixelFormat::BGR24, ePixelFormat::YUV444, yuv, true, eColorRange::FULL,
                                 eYuvEnc::BT601).ok());
  base.GetGrayImage(yuv, gray);
  base.EdgeXDoG(gray, edges, {4.5f, 0.8f, 0.97f, 10.0f});
  base.CalcVectorField(gray, field, 13, 2.0f);
  base.LicFilter(edges, field, 10);
  base.LicFilter(edges, field, 5);
  cv::Mat gx, gy, mag, darkest;
  cv::Sobel(gray, gx, CV_32F, 1, 0);
  cv::Sobel(gray, gy, CV_32F, 0, 1);
  cv::magnitude(gx, gy, mag);
  cv::erode(edges, darkest, cv::Mat());
  std::vector<float> sorted(mag.begin<float>(), mag.end<float>());
  std::sort(sorted.begin(), sorted.end());
  const float top = sorted[size_t(double(sorted.size()) * 0.95)];
  const float flat = sorted[sorted.size() / 2];
  size_t strong = 0, dark = 0, near = 0, flats = 0, light = 0;
  for (int y = 0; y < gray.rows; ++y)
    for (int x = 0; x < gray.cols; ++x) {
      const float m = mag.at<float>(y, x);
      const uint8_t e = edges.at<uint8_t>(y, x);
      if (m >= top && m > 0) {
        ++strong;
        dark += e < 128;
        near += darkest.at<uint8_t>(y, x) < 128;
      }
      if (m <= flat) {
        ++flats;
        light += e >= 250;
      }
    }
  const auto share = [](size_t n, size_t d) { return d ? double(n) / double(d) : 0.0; };
  return {share(dark, strong), share(near, strong), share(light, flats)};
}

TEST(CartoonRealFrames, EdgesFollowStrongGradientsAndSpareFlatGround) {
  // Bounds a little under the shares measured; thin bright filaments (mandelbrot) get no
  // outline of their own, and traces of 18 pixels leave short curved lines.
  const struct {
    const char* name;
    std::vector<cv::Mat> frames;
    double dark_near_strong, light_flat;
  } clips[] = {
      {"testsrc2", video_fixtures::CleanTestsrc(640, 360, 1, video_fixtures::Layout::BGR24), 0.75, 0.75},
      {"mandelbrot", video_fixtures::Clip("mandelbrot_640x360", "mandelbrot=size=640x360:rate=25", "", 640, 360, 1,
                                          video_fixtures::Layout::BGR24), 0.55, 0.95},
  };
  for (const auto& clip : clips) {
    ASSERT_EQ(clip.frames.size(), 1u) << clip.name;
    const EdgeShares s = MeasureEdges(clip.frames[0]);
    std::printf("%s: strong gradients dark %.3f, dark beside %.3f; flat half light %.3f\n", clip.name,
                s.dark_strong, s.dark_near_strong, s.light_flat);
    EXPECT_GE(s.dark_near_strong, clip.dark_near_strong) << clip.name;
    EXPECT_GE(s.light_flat, clip.light_flat) << clip.name;
  }
}

// Frames 1..n through the CPU pipeline and two empty calls: the n results in order.
std::vector<cv::Mat> RunStream(const std::vector<cv::Mat>& frames, ePixelFormat format) {
  CartoonStyleCpu cpu;
  cpu.Init(frames[0].cols, frames[0].rows);
  cpu.set_pixel_format(format);
  std::vector<cv::Mat> results;
  for (size_t i = 0; i < frames.size() + 2; ++i) {
    cv::Mat out;
    const aError err = cpu.CartoonFrame(i < frames.size() ? frames[i] : cv::Mat(), out);
    if (err.code == 0 || err.code == -21) results.push_back(out.clone());
  }
  return results;
}

TEST(CartoonRealFrames, OneWorkerThreadGivesTheSameFrames) {
  const auto frames = video_fixtures::CleanTestsrc(320, 180, 4, video_fixtures::Layout::BGRA32);
  ASSERT_EQ(frames.size(), 4u);
  const std::vector<cv::Mat> all = RunStream(frames, ePixelFormat::BGRA32);
  std::vector<cv::Mat> one;
  {
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = RunStream(frames, ePixelFormat::BGRA32);
  }
  ASSERT_EQ(all.size(), 4u);
  ASSERT_EQ(one.size(), 4u);
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].type(), CV_8UC4);
    EXPECT_EQ(cv::norm(all[i], one[i], cv::NORM_INF), 0.0) << "frame " << i;
  }
}

}  // namespace
}  // namespace lumo
