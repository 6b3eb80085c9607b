// The MLP (Poisson) and MVC (membrane) back-ends on equirectangular panoramas
// of one scene: identical lenses keep gain 1, a brightness step shrinks.
#include <gtest/gtest.h>

#include <cmath>

#include "fisheye_image_fusion/lens_scene.h"
#include "fusion_test_util.h"
#include "image_fusion_mlp_cpu.h"
#include "image_fusion_mvc_cpu.h"

namespace lumo {
namespace {

// Colours each pixel by its direction in the scene, so two panoramas of one size differ by the
// gain alone. The gain acts before rounding and saturate_cast keeps the result in 0 .. 255: a
// channel of 200 at gain 0.8 becomes 160.
cv::Mat ScenePanorama(int w, int h, double gain) {
  cv::Mat pano(h, w, CV_8UC3);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) {
      const cv::Vec3d c = test::SceneColour(test::PanoDirection(i, j, w, h));
      for (int k = 0; k < 3; ++k) pano.at<cv::Vec3b>(i, j)[k] = cv::saturate_cast<uchar>(c[k] * gain);
    }
  return pano;
}

// The ratio scales c / 255 + 1, a value in 1 .. 2, so ratio 1 gives c back and even black can be
// brightened. For c = 102 and ratio 1.1: 1.4 * 1.1 - 1 = 0.54, which is 137.7. The clamp keeps the
// result in 0 .. 255.
double Applied(double c, float ratio) { return std::min(std::max((c / 255.0 + 1.0) * ratio - 1.0, 0.0), 1.0) * 255.0; }

// Mean difference of the two panoramas over the seam columns, before and after the ratios.
std::pair<double, double> SeamStep(const cv::Mat& a, const cv::Mat& b, const cv::Mat& ra, const cv::Mat& rb) {
  double before = 0, after = 0;
  int n = 0;
  // For 200 x 100 panoramas these are columns 50 and 150, rows 20 .. 79; the rows near the poles
  // are left out.
  for (int j : {a.cols / 4, 3 * a.cols / 4})
    for (int i = a.rows / 5; i < a.rows * 4 / 5; ++i) {
      for (int k = 0; k < 3; ++k) {
        const double x = a.at<cv::Vec3b>(i, j)[k], y = b.at<cv::Vec3b>(i, j)[k];
        before += std::fabs(x - y);
        after += std::fabs(Applied(x, ra.at<cv::Vec3f>(i, j)[k]) - Applied(y, rb.at<cv::Vec3f>(i, j)[k]));
      }
      // Counts pixels, not channels, so both results are sums over three channels. Their quotient,
      // which the caller tests, is not affected.
      ++n;
    }
  return {before / n, after / n};
}

template <typename Backend>
void ExpectLevelling(double max_after_share) {
  Backend f;
  ASSERT_EQ(f.Init(200, 100).code, 0);
  const cv::Mat a = ScenePanorama(200, 100, 1.0), b = ScenePanorama(200, 100, 0.8);
  cv::Mat ra, rb;
  ASSERT_EQ(f.GetRatioMap(a, a.clone(), ra, rb).code, 0);
  ASSERT_EQ(ra.size(), cv::Size(200, 100));
  // Equal inputs need no correction, so both maps must stay within one percent of 1. reshape(1)
  // lets one search cover all three channels.
  for (const cv::Mat* m : {&ra, &rb}) {
    double lo, hi;
    cv::minMaxLoc(m->reshape(1), &lo, &hi);
    EXPECT_GE(lo, 0.99);
    EXPECT_LE(hi, 1.01);
  }
  ASSERT_EQ(f.GetRatioMap(a, b, ra, rb).code, 0);
  const auto step = SeamStep(a, b, ra, rb);
  // The comparison is strict, so two panoramas without a step between them would fail here as
  // well: 0 is not less than 0.5 * 0.
  EXPECT_LT(step.second, max_after_share * step.first) << step.first << " -> " << step.second;
}

TEST(ImageFusionMlpCpuTest, IdenticalInputsKeepGainOneAndAStepShrinks) { ExpectLevelling<ImageFusionMLPCpu>(0.5); }

TEST(ImageFusionMvcCpuTest, IdenticalInputsKeepGainOneAndAStepShrinks) { ExpectLevelling<ImageFusionMVCCpu>(0.5); }

TEST(ImageFusionMlpCpuTest, ANewWorkingSizeRebuildsTheSolverTable) {
  ImageFusionMLPCpu f;
  cv::Mat ra, rb;
  ASSERT_EQ(f.Init(200, 100).code, 0);
  const cv::Mat small = ScenePanorama(200, 100, 1.0);
  ASSERT_EQ(f.GetRatioMap(small, small, ra, rb).code, 0);
  // The table is 1.2 times as wide as the working size: 200 gives 240, and 400 gives 480 below.
  // The ratio maps keep the working width.
  EXPECT_EQ(f.solver_denominator().size(), cv::Size(240, 100));
  ASSERT_EQ(f.Init(400, 200).code, 0);
  const cv::Mat big = ScenePanorama(400, 200, 1.0);
  ASSERT_EQ(f.GetRatioMap(big, big, ra, rb).code, 0);
  EXPECT_EQ(f.solver_denominator().size(), cv::Size(480, 200));
  EXPECT_EQ(ra.size(), cv::Size(400, 200));
  // The table holds the screened operator's eigenvalues.
  const float lambda = 0.0001f;
  // Row 3 is divided by the 200 rows and column 5 by the 480 extended columns; swapping them would
  // give another value. The entry is about 0.0034.
  EXPECT_NEAR(f.solver_denominator().at<float>(3, 5),
              lambda + 4 - 2 * std::cos(CV_PI * 3 / 200) - 2 * std::cos(CV_PI * 5 / 480), 1e-4);
}

// Planes of one row or one column: the stencil's neighbours wrap around the
// table, so the table still holds the eigenvalues and a blend of one image with
// itself is that image.
TEST(ImageFusionMlpCpuTest, SolverTableOfOneRowOrColumnPlanes) {
  const float lambda = 0.0001f;
  for (cv::Size s : {cv::Size(8, 1), cv::Size(1, 8), cv::Size(1, 1), cv::Size(2, 2), cv::Size(6, 4)}) {
    ImageFusionMLPCpu f;
    const cv::Mat img(s, CV_8UC3, cv::Scalar(40, 120, 200));
    std::vector<cv::Mat> planes;
    f.ComputeLapcian(img, img, planes);
    cv::Mat fused;
    f.GetFuseImage(planes, fused);
    // A reference to the solver's own table, so it is taken after the blend that is being checked.
    const cv::Mat& d = f.solver_denominator();
    ASSERT_EQ(d.size(), s);
    // At u = v = 0 the cosines cancel the 4 and lambda alone remains, 0.0001. This is the one
    // entry of the 1 x 1 table, and without lambda it would be zero.
    for (int u = 0; u < s.height; ++u)
      for (int v = 0; v < s.width; ++v)
        EXPECT_NEAR(d.at<float>(u, v),
                    lambda + 4 - 2 * std::cos(CV_PI * u / s.height) - 2 * std::cos(CV_PI * v / s.width), 1e-5)
            << s << " at " << u << "," << v;
    // cv::norm needs equal sizes and types, so this also requires the blend to come back as 8-bit
    // BGR of size s. The match must be exact.
    EXPECT_EQ(cv::norm(fused, img, cv::NORM_INF), 0.0) << s;
  }
}

TEST(ImageFusionMvcCpuTest, ControlPointsAndTable) {
  ImageFusionMVCCpu f;
  ASSERT_EQ(f.Init(200, 100).code, 0);
  ASSERT_EQ(f.control_points().size(), 240u);
  // Point 17 lies at column 17 of the middle row, 50 of 100; the 240 points span the extended
  // width.
  EXPECT_EQ(f.control_points()[17], cv::Point(17, 50));
  EXPECT_EQ(f.inverse_distance_table().size(), cv::Size(240, 50));
  // The first distance is sqrt(1.25), about 1.118, so its inverse is finite, about 0.894.
  EXPECT_FLOAT_EQ(f.inverse_distance_table().at<float>(0, 0), 1.0f / std::sqrt(1.25f));
  cv::Mat ra, rb;
  const cv::Mat a = ScenePanorama(200, 100, 1.0);
  ASSERT_EQ(f.GetRatioMap(a, a, ra, rb).code, 0);
  EXPECT_EQ(f.left_extended().size(), cv::Size(240, 100));
}

TEST(ImageFusionMvcCpuTest, MembraneWithoutWeightCorrectsNothing) {
  ImageFusionMVCCpu f;
  ASSERT_EQ(f.Init(200, 100).code, 0);
  std::vector<cv::Point3_<float>> d(240, cv::Point3_<float>(10, 10, 10));
  std::vector<float> w(240, 0.0f);
  // Starts at 7, so the zero count below passes only if every pixel was overwritten.
  cv::Mat membrane(100, 240, CV_32FC3, cv::Scalar::all(7));
  f.ControlPointToMembrane(f.control_points(), d, w, membrane);
  EXPECT_EQ(cv::countNonZero(membrane.reshape(1)), 0);
  // Weighted points give their difference; odd sizes are filled to the last row and column.
  std::fill(w.begin(), w.end(), 1.0f);
  // The start value -1 would show any pixel left unfilled. With 7 rows and 9 columns the last
  // pixel is (6, 8), and a weighted mean of equal differences must be 10 there whatever the
  // distances are.
  cv::Mat odd(7, 9, CV_32FC3, cv::Scalar::all(-1));
  f.ControlPointToMembrane(f.control_points(), d, w, odd);
  EXPECT_NEAR(odd.at<cv::Vec3f>(6, 8)[0], 10.0f, 1e-3);
  // Equal scores in every column weigh nothing.
  cv::Mat flat(100, 240, CV_8UC3, cv::Scalar::all(90));
  std::vector<float> weights;
  f.ComputeWeights(flat, flat, weights);
  ASSERT_EQ(weights.size(), 240u);
  for (float v : weights) EXPECT_EQ(v, 0.0f);
}

TEST(ImageFusionMvcCpuTest, MembraneCorrectionRoundsAndChecksChannels) {
  ImageFusionMVCCpu f;
  // With a membrane of zeros any change comes from the conversion and rounding alone: 4 and 255
  // stay, while 5 becomes 6.
  cv::Mat membrane(1, 3, CV_32FC3, cv::Scalar::all(0));
  cv::Mat a(1, 3, CV_8UC3), b;
  a.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(4);
  a.at<cv::Vec3b>(0, 1) = cv::Vec3b::all(5);
  a.at<cv::Vec3b>(0, 2) = cv::Vec3b::all(255);
  // A deep copy is needed: both images are corrected in place, and a plain assignment would make
  // them share pixels.
  b = a.clone();
  f.CorrenctImageByMembrane(membrane, a, b);
  EXPECT_EQ(a.at<cv::Vec3b>(0, 0)[0], 4);
  EXPECT_EQ(a.at<cv::Vec3b>(0, 1)[0], 6);
  EXPECT_EQ(a.at<cv::Vec3b>(0, 2)[0], 255);
  EXPECT_EQ(b.at<cv::Vec3b>(0, 1)[0], 6);
  cv::Mat gray(10, 10, CV_8UC1, cv::Scalar(3)), four(10, 10, CV_8UC4, cv::Scalar::all(3)), empty;
  EXPECT_EQ(test::CaptureStdout([&] { f.GetFusionImageByMVC(gray, gray); }), "input must be three channels in MVC\n");
  EXPECT_EQ(test::CaptureStdout([&] { f.GetFusionImageByMVC(four, four); }), "input must be three channels in MVC\n");
  // An empty cv::Mat reports one channel, so emptiness has to be tested before the channel count
  // to get this message.
  EXPECT_EQ(test::CaptureStdout([&] { f.GetFusionImageByMVC(empty, empty); }), "input empty in MVC\n");
  EXPECT_EQ(gray.at<uchar>(0, 0), 3);
}

}  // namespace
}  // namespace lumo
