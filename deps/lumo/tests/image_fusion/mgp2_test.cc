// The MGP2 solver: adjust-region geometry, unknowns and smoothness, the
// triangulation set-up, seam measurement and the per-channel solve.
#include "mgp2.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "fusion_test_util.h"

namespace lumo {
namespace {

TEST(Mgp2Test, AdjustRegionAndSeamRows) {
  struct {
    int w, h;
    cv::Rect adjust, seam;
    int unknowns;
  } cases[] = {
      {212, 100, {0, 40, 212, 20}, {0, 8, 212, 4}, 212 * 12 * 2},
      {212, 101, {0, 40, 212, 21}, {0, 9, 212, 4}, 212 * (13 + 12)},
  };
  for (const auto& c : cases) {
    MGP2 s(false);
    s.init(c.w, c.h, 2, 6.0f, 4);
    EXPECT_EQ(s.adjust_rect(), c.adjust) << c.h;
    EXPECT_EQ(s.seam_rect(), c.seam) << c.h;
    EXPECT_EQ(s.unknown_count(), c.unknowns) << c.h;
    EXPECT_EQ(s.solution().rows(), c.unknowns);
    // The top image carries unknowns down through the seam rows, the bottom one from them on.
    EXPECT_EQ(cv::countNonZero(s.masks()[0].rowRange(0, c.seam.y + 4)), c.w * (c.seam.y + 4));
    EXPECT_EQ(cv::countNonZero(s.masks()[0].rowRange(c.seam.y + 4, c.adjust.height)), 0);
    EXPECT_EQ(cv::countNonZero(s.masks()[1].rowRange(0, c.seam.y)), 0);
  }
}

// A 5-row, 3-column grid per image (H = 20, region fraction 0.3): numbering and the Laplacian.
TEST(Mgp2Test, UnknownNumberingAndSmoothnessMatrix) {
  MGP2 s(false);
  s.setAdjustRegionPercent(0.3);
  s.init(3, 20, 2, 6.0f, 4);
  ASSERT_EQ(s.adjust_size(), cv::Size(3, 6));
  ASSERT_EQ(s.seam_rect(), cv::Rect(0, 1, 3, 4));
  const cv::Mat& top = s.x_ids()[0];
  const cv::Mat& bottom = s.x_ids()[1];
  EXPECT_EQ(top.at<int>(0, 0), 0);
  EXPECT_EQ(top.at<int>(0, 2), 2);
  EXPECT_EQ(bottom.at<int>(0, 0), -1);
  EXPECT_EQ(top.at<int>(1, 0), 3);
  EXPECT_EQ(bottom.at<int>(1, 0), 4);
  EXPECT_EQ(top.at<int>(5, 1), -1);
  ASSERT_EQ(s.unknown_count(), 30);
  // Expected: lambda^2 times the 4-neighbour Laplacian inside each mask, no wrap, no link between images.
  Eigen::MatrixXf want = Eigen::MatrixXf::Zero(30, 30);
  const float l2 = 0.1f * 0.1f;
  for (int k = 0; k < 2; ++k) {
    const cv::Mat& id = s.x_ids()[k];
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 3; ++j) {
        const int a = id.at<int>(i, j);
        if (a < 0) continue;
        for (auto d : {cv::Point(1, 0), cv::Point(0, 1)}) {
          if (i + d.y >= 6 || j + d.x >= 3) continue;
          const int b = id.at<int>(i + d.y, j + d.x);
          if (b < 0) continue;
          want(a, a) += l2;
          want(b, b) += l2;
          want(a, b) -= l2;
          want(b, a) -= l2;
        }
      }
  }
  const Eigen::MatrixXf got = Eigen::MatrixXf(s.gamma_matrix());
  EXPECT_LE((got - want).cwiseAbs().maxCoeff(), 1e-7f);
  EXPECT_FLOAT_EQ(got(top.at<int>(1, 0), bottom.at<int>(1, 0)), 0.0f);
  EXPECT_FLOAT_EQ(got(top.at<int>(0, 0), top.at<int>(0, 2)), 0.0f);
}

TEST(Mgp2Test, TriangulationSampleRows) {
  MGP2 s(true);
  s.init(30, 100, 2, 6.0f, 4);
  ASSERT_EQ(s.adjust_size(), cv::Size(30, 20));
  const int step[] = {1, 1, 1, 1, 2, 3, 4, 5, 4, 3, 2, 1};
  const int start[] = {0, 0, 0, 0, 0, 1, 2, 2, 1, 0, 2, 0};
  for (int i = 0; i <= 11; ++i)
    for (int x = 0; x < 30; ++x) {
      const bool sampled = x >= start[i] && (x - start[i]) % step[i] == 0;
      EXPECT_EQ(s.masks()[0].at<uchar>(11 - i, x) != 0, sampled) << "top row " << 11 - i << " x " << x;
      EXPECT_EQ(s.masks()[1].at<uchar>(8 + i, x) != 0, sampled) << "bottom row " << 8 + i << " x " << x;
    }
  EXPECT_EQ(cv::countNonZero(s.masks()[0].rowRange(12, 20)), 0);
  EXPECT_EQ(cv::countNonZero(s.masks()[1].rowRange(0, 8)), 0);
  EXPECT_EQ(s.unknown_count(), cv::countNonZero(s.masks()[0]) + cv::countNonZero(s.masks()[1]));
  EXPECT_GT(s.gamma_matrix().nonZeros(), 0);
}

TEST(Mgp2Test, TriangleHelpers) {
  const Triangle tri(0, 0, 4, 0, 0, 4);
  std::vector<float> w;
  EXPECT_EQ(OnLineOfTriangle(tri, cv::Point2f(2, 0), w), 1);
  EXPECT_FLOAT_EQ(w[0], 0.5f);
  EXPECT_FLOAT_EQ(w[1], 0.5f);
  EXPECT_FLOAT_EQ(w[2], 0.0f);
  EXPECT_EQ(OnLineOfTriangle(tri, cv::Point2f(0, 1), w), 2);
  EXPECT_FLOAT_EQ(w[0], 0.75f);
  EXPECT_EQ(OnLineOfTriangle(tri, cv::Point2f(4, 0), w), -1);
  EXPECT_EQ(OnLineOfTriangle(tri, cv::Point2f(5, 5), w), -1);
  const float h = std::sqrt(3.0f);
  const Triangle eq(0, 0, 2, 0, 1, h);
  ASSERT_TRUE(IsInTriangle(eq, cv::Point2f(1, h / 3), w));
  for (float v : w) EXPECT_NEAR(v, 1.0f / 3, 1e-4);
  std::vector<cv::Point> pts;
  std::vector<std::vector<float>> ws;
  const std::vector<int> codes = GetPointsInTriangle(tri, cv::Rect(0, 0, 10, 10), pts, ws);
  // 15 lattice points in or on the triangle, less its three corners.
  EXPECT_EQ(codes.size(), 12u);
  EXPECT_TRUE(GetPointsInTriangle(tri, cv::Rect(6, 6, 3, 3), pts, ws).empty());
}

TEST(Mgp2Test, ColourSpaceAndEquations) {
  const uchar p100[3] = {100, 100, 100}, p110[3] = {110, 110, 110};
  const cv::Vec3f d = Mgp2ToYCbCr(p110) - Mgp2ToYCbCr(p100);
  EXPECT_NEAR(d[0], 10, 1e-4);
  EXPECT_NEAR(d[1], 0, 1e-4);
  EXPECT_NEAR(d[2], 0, 1e-4);
  uchar out[3];
  Mgp2FromYCbCr(Mgp2ToYCbCr(p100) + cv::Vec3f(5, 0, 0), out);
  EXPECT_EQ(cv::Vec3b(out[0], out[1], out[2]), cv::Vec3b(105, 105, 105));
  Mgp2FromYCbCr(Mgp2ToYCbCr(p100) + cv::Vec3f(200, 0, 0), out);
  EXPECT_EQ(cv::Vec3b(out[0], out[1], out[2]), cv::Vec3b(255, 255, 255));
  int worst = 0;
  for (int a = 0; a < 256; a += 15)
    for (int b = 0; b < 256; b += 17)
      for (int c = 0; c < 256; c += 19) {
        const uchar p[3] = {uchar(a), uchar(b), uchar(c)};
        Mgp2FromYCbCr(Mgp2ToYCbCr(p), out);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(out[k]) - int(p[k])));
      }
  EXPECT_LE(worst, 1);
}

// Seam regions of a 212 x 100 solver (A = 20, E = 4, F = 6) whose rows 1 and 2
// carry the statistics, half of them at lo and half at hi.
struct Seam {
  cv::Mat top, bottom;
};

Seam MakeSeam(int lo, int hi, int base = 120) {
  Seam s{cv::Mat(20, 212, CV_8UC3), cv::Mat(20, 212, CV_8UC3)};
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 212; ++j) {
      const int t = base + ((i * 7 + j * 3) % 9);
      s.bottom.at<cv::Vec3b>(i, j) = cv::Vec3b::all(uchar(t));
      const int d = (j % 2) ? hi : lo;
      s.top.at<cv::Vec3b>(i, j) = cv::Vec3b::all(cv::saturate_cast<uchar>(t + d));
    }
  return s;
}

void SetDiff(Seam& s, int row, int col, cv::Vec3i d) {
  const cv::Vec3b b = s.bottom.at<cv::Vec3b>(row, col);
  for (int k = 0; k < 3; ++k) s.top.at<cv::Vec3b>(row, col)[k] = cv::saturate_cast<uchar>(b[k] + d[k]);
}

TEST(Mgp2Test, SeamBandMarginsAndRatings) {
  struct Probe {
    cv::Vec3i d;
    int rating;
  };
  struct {
    int lo, hi, range, iterations;
    std::vector<Probe> probes;
  } cases[] = {
      {5, 15, 20, 5, {{{30, 0, 0}, 5}, {{50, 0, 0}, 0}, {{10, 10, 10}, 1}, {{-5, 0, 0}, 1}}},
      {-30, -12, 30, 7, {{{-40, -40, -40}, 1}, {{-45, 0, 0}, 5}, {{5, 0, 0}, 5}, {{31, 0, 0}, 0}}},
      {25, 25, 25, 6, {{{25, 25, 25}, 1}}},
      {120, 120, 100, 25, {}},
      {121, 121, 100, 25, {}},
      {20, 20, 20, 5, {}},
  };
  for (const auto& c : cases) {
    MGP2 s(false);
    s.init(212, 100, 2, 6.0f, 4);
    Seam seam = MakeSeam(c.lo, c.hi, c.lo > 100 ? 100 : 120);
    // Seam rows 0 and 3 (region rows 8 and 11) never pass the correlation test.
    for (size_t k = 0; k < c.probes.size(); ++k) SetDiff(seam, 8, 20 + int(k), c.probes[k].d);
    cv::Mat overlap;
    s.getValidOverlap(seam.top, seam.bottom, cv::Rect(), overlap, cv::Mat());
    EXPECT_EQ(s.diff_range(), c.range) << c.lo;
    EXPECT_FLOAT_EQ(s.weight_scale(), 4.0f / c.range);
    EXPECT_EQ(s.max_iterations(), c.iterations) << c.lo;
    EXPECT_EQ(cv::countNonZero(s.ncc_mask().row(0)) + cv::countNonZero(s.ncc_mask().row(3)), 0);
    EXPECT_GT(cv::countNonZero(s.ncc_mask().row(1)), 150);
    for (size_t k = 0; k < c.probes.size(); ++k)
      EXPECT_EQ(overlap.at<uchar>(0, 20 + int(k)), c.probes[k].rating) << c.lo << " probe " << k;
  }
}

TEST(Mgp2Test, NoPassingSeamPixelGivesABandAroundZero) {
  MGP2 s(false);
  s.init(212, 100, 2, 6.0f, 4);
  Seam seam = MakeSeam(40, 40);
  SetDiff(seam, 8, 10, {10, 0, 0});
  SetDiff(seam, 8, 11, {15, 0, 0});
  SetDiff(seam, 8, 12, {31, 0, 0});
  cv::Mat overlap;
  s.getValidOverlap(seam.top, seam.bottom, cv::Rect(), overlap, cv::Mat(4, 212, CV_8UC1, cv::Scalar(255)));
  EXPECT_EQ(cv::countNonZero(s.ncc_mask()), 0);
  EXPECT_EQ(s.diff_range(), 20);
  EXPECT_EQ(s.max_iterations(), 5);
  EXPECT_EQ(overlap.at<uchar>(0, 10), 1);
  EXPECT_EQ(overlap.at<uchar>(0, 11), 5);
  EXPECT_EQ(overlap.at<uchar>(0, 12), 0);
  // The rating without three channels is refused on standard output.
  const std::string out = test::CaptureStdout(
      [&] { s.getValidOverlap(cv::Mat(20, 212, CV_8UC1), seam.bottom, cv::Rect(), overlap, cv::Mat()); });
  EXPECT_EQ(out, "input channel must be 3 channel\n");
}

TEST(Mgp2Test, ToleranceFollowsTheFramesSlowly) {
  MGP2 s(false);
  s.init(212, 100, 2, 6.0f, 4);
  s.set_first_frame(false);
  s.set_diff_range(37);
  Seam seam = MakeSeam(100, 100, 100);
  cv::Mat overlap;
  s.getValidOverlap(seam.top, seam.bottom, cv::Rect(), overlap, cv::Mat());
  EXPECT_EQ(s.diff_range(), 38);
  EXPECT_FLOAT_EQ(s.weight_scale(), 4.0f / 38);
  s.reset();
  s.getValidOverlap(seam.top, seam.bottom, cv::Rect(), overlap, cv::Mat());
  EXPECT_EQ(s.diff_range(), 100);
}

// A solver set up again for another width reads its correlation windows with the
// rows of that width, as a fresh solver does.
TEST(Mgp2Test, SecondSetUpCorrelatesOverRowsOfTheNewWidth) {
  cv::RNG rng(17);
  auto random = [&](int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC3);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
  };
  // Seam rows 8 to 11 agree in both regions; the rows around them do not.
  Seam seam{random(20, 212), random(20, 212)};
  seam.top.rowRange(8, 12).copyTo(seam.bottom.rowRange(8, 12));
  MGP2 fresh(false);
  fresh.init(212, 100, 2, 6.0f, 4);
  cv::Mat want;
  fresh.getValidOverlap(seam.top, seam.bottom, cv::Rect(), want, cv::Mat());
  ASSERT_EQ(cv::countNonZero(fresh.ncc_mask().rowRange(1, 3)), 2 * 210);
  // First used five times as wide: its rows are as long as five of the new ones.
  MGP2 again(false);
  again.init(1060, 100, 2, 6.0f, 4);
  cv::Mat overlap;
  again.getValidOverlap(random(20, 1060), random(20, 1060), cv::Rect(), overlap, cv::Mat());
  again.init(212, 100, 2, 6.0f, 4);
  again.reset();
  again.getValidOverlap(seam.top, seam.bottom, cv::Rect(), overlap, cv::Mat());
  EXPECT_EQ(cv::countNonZero(again.ncc_mask() != fresh.ncc_mask()), 0);
  EXPECT_EQ(cv::countNonZero(overlap != want), 0);
}

TEST(Mgp2Test, SolveLevelsTheSeamWithZeroMeanOffsets) {
  MGP2 s(false);
  s.init(212, 100, 2, 6.0f, 4);
  cv::Mat top(100, 212, CV_8UC3), bottom(100, 212, CV_8UC3);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 212; ++j) {
      const int t = 110 + (i * 5 + j * 3) % 17;
      bottom.at<cv::Vec3b>(i, j) = cv::Vec3b(uchar(t), uchar(t + 5), uchar(t - 5));
      top.at<cv::Vec3b>(i, j) = cv::Vec3b(uchar(t + 16), uchar(t + 21), uchar(t + 11));
    }
  cv::Mat a, b;
  s.generateColorConsistencyImage(top, bottom, a, b, cv::Mat());
  ASSERT_EQ(s.last_solutions().size(), 3u);
  EXPECT_LE(s.last_iterations(), 100);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.solution().col(c).sum(), 0.0f, 0.05f * s.unknown_count() * 1e-2);
  // On the seam rows the corrected images meet; outside the adjust region nothing changes.
  const int row = 40 + 9;
  double before = 0, after = 0;
  for (int j = 6; j < 206; ++j) {
    before += std::abs(int(top.at<cv::Vec3b>(row, j)[0]) - int(bottom.at<cv::Vec3b>(row, j)[0]));
    after += std::abs(int(a.at<cv::Vec3b>(row, j)[0]) - int(b.at<cv::Vec3b>(row, j)[0]));
  }
  EXPECT_LT(after, 0.2 * before);
  EXPECT_EQ(cv::norm(a.rowRange(0, 40), top.rowRange(0, 40), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(b.rowRange(60, 100), bottom.rowRange(60, 100), cv::NORM_INF), 0.0);
  // Later frames start from the last solution with the measured limit.
  s.generateColorConsistencyImage(top, bottom, a, b, cv::Mat());
  EXPECT_LE(s.last_iterations(), s.max_iterations());
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// The triangulation path: offsets solved on the sample pixels, spread over the
// triangles and the whole height, fading out at the outer rows.
TEST(Mgp2Test, TriangulationPathLevelsTheSeamToo) {
  MGP2 s(true);
  s.init(212, 100, 2, 6.0f, 4);
  cv::Mat top(100, 212, CV_8UC3), bottom(100, 212, CV_8UC3);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 212; ++j) {
      const int t = 110 + (i * 5 + j * 3) % 17;
      bottom.at<cv::Vec3b>(i, j) = cv::Vec3b::all(uchar(t));
      top.at<cv::Vec3b>(i, j) = cv::Vec3b::all(uchar(t + 16));
    }
  cv::Mat a, b;
  s.generateColorConsistencyImage(top, bottom, a, b, cv::Mat());
  double before = 0, after = 0;
  for (int j = 6; j < 206; ++j) {
    before += std::abs(int(top.at<cv::Vec3b>(49, j)[0]) - int(bottom.at<cv::Vec3b>(49, j)[0]));
    after += std::abs(int(a.at<cv::Vec3b>(49, j)[0]) - int(b.at<cv::Vec3b>(49, j)[0]));
  }
  EXPECT_LT(after, 0.5 * before);
  // Row 0 of the top image and the last row of the bottom one get no offset.
  EXPECT_EQ(cv::norm(a.row(0), top.row(0), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(b.row(99), bottom.row(99), cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace lumo
