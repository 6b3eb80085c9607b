// The gray belt's four- and eight-pixel samplers against the per-pixel sampler it stands for.
#include "belt_sampling.h"

#include <cmath>
#include <iostream>
#include <limits>

#include <gtest/gtest.h>

#include "belt_sampling_paths.h"
#include "guarded_mat.h"

namespace zor {
namespace stitcher {
namespace {

// What sampleBeltImage draws one pixel at a time through the table's sampler.
cv::Mat PerPixel(const cv::Mat& source, const cv::Mat& map, bool atTexelCentres, uint8_t fill) {
  cv::Mat out(map.size(), CV_8UC1);
  const cv::Vec2f shift = atTexelCentres ? cv::Vec2f(0.5f / source.cols, 0.5f / source.rows) : cv::Vec2f(0, 0);
  for (int y = 0; y < map.rows; ++y)
    for (int x = 0; x < map.cols; ++x) {
      const cv::Vec2f p = map.at<cv::Vec2f>(y, x);
      cv::Vec<uint8_t, 1> v(fill);
      if (p[0] > 0 && p[1] > 0) Transform::slerpNorm00(source, p - shift, v, 1);
      out.at<uint8_t>(y, x) = v[0];
    }
  return out;
}

TEST(BeltSampling, GrayRowsDrawThePerPixelSamplersBytes) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Positions the clamps and the fill decide: edges, beyond them, zeros of both signs, not numbers.
  const float special[] = {0.f, -0.f, 1.f, 1e-7f, 0.99999994f, 1.0000001f, -0.3f, 1.7f, inf, -inf, nan, 1e30f};
  struct Case {
    int sourceCols, sourceRows, mapCols, mapRows;
    bool atTexelCentres, roi;
    int flat;  // the value of every texel, or -1: random texels
  } cases[] = {
      {37, 23, 13, 7, false, false, -1},  // a width of no multiple of 4: the tail
      {64, 48, 32, 9, true, false, -1},
      {5, 3, 17, 5, true, true, -1},      // a tiny source, a map seen through a window of a larger one
      {1, 1, 4, 2, false, false, -1},     // one texel
      // A flat source: the weights' sum lands just either side of the value, so
      // the truncated bytes show each step's rounding and the order of the sums.
      {1920, 1080, 257, 131, true, false, 255},
      {64, 48, 101, 37, false, false, 77},
  };
  cv::RNG rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceCols << "x" << c.sourceRows << " map " << c.mapCols << "x"
                                    << c.mapRows << (c.atTexelCentres ? " centres" : "") << (c.roi ? " roi" : ""));
    cv::Mat source(c.sourceRows, c.sourceCols, CV_8UC1);
    if (c.flat < 0)
      rng.fill(source, cv::RNG::UNIFORM, 0, 256);
    else
      source.setTo(c.flat);
    cv::Mat whole(c.mapRows + 2, c.mapCols + 3, CV_32FC2);
    for (int y = 0; y < whole.rows; ++y)
      for (int x = 0; x < whole.cols; ++x) {
        cv::Vec2f& p = whole.at<cv::Vec2f>(y, x);
        for (int k = 0; k < 2; ++k)
          p[k] = rng.uniform(0, 5) == 0 ? special[rng.uniform(0, int(std::size(special)))]
                                        : rng.uniform(-0.1f, 1.1f);
      }
    const cv::Mat map = whole(cv::Rect(c.roi ? 2 : 0, c.roi ? 1 : 0, c.mapCols, c.mapRows));
    for (const uint8_t fill : {uint8_t(0), uint8_t(201)}) {
      cv::Mat belt(map.size(), CV_8UC1, cv::Scalar(3));
      sampleBeltImage<cv::Vec<uint8_t, 1>>(source, belt, map, c.atTexelCentres, cv::Vec<uint8_t, 1>(fill));
      const cv::Mat want = PerPixel(source, map, c.atTexelCentres, fill);
      EXPECT_EQ(cv::countNonZero(belt != want), 0) << "fill " << int(fill);
    }
  }
}

// Each path on sources that end at an unreadable page, with and without padded rows, through maps
// whose positions crowd the last row and column, the edges and beyond: the per-pixel sampler's bytes.
TEST(BeltSampling, EachPathDrawsThePerPixelSamplersBytesAtThePlanesEnd) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float special[] = {0.f, -0.f, 1.f, 1e-7f, 0.99999994f, 1.0000001f, -0.3f, 1.7f, inf, -inf, nan};
  struct Path {
    const char* name;
    void (*draw)(const cv::Mat&, cv::Mat&, const cv::Mat&, const cv::Vec2f&, uint8_t, int, int);
    bool runs;
  } paths[] = {{"sse2", belt::GrayRowsSse2, true}, {"avx2", belt::GrayRowsAvx2, belt::Avx2Runs()}};
  struct Case {
    int sourceCols, sourceRows, padding, mapCols, mapRows;
  } cases[] = {
      {37, 23, 0, 13, 9},  // widths of no multiple of 8 or 16
      {37, 23, 11, 23, 7},
      {64, 48, 0, 16, 5},
      {17, 61, 3, 8, 11},   // one group a row
      {300, 2, 0, 41, 6},   // two rows
      {1, 40, 0, 15, 4},    // one column: every texel is the last column's
      {4, 1, 0, 9, 4},      // 4 bytes: every pair read from the plane's first byte
      {2, 2, 1, 12, 3},
      {3, 1, 0, 10, 3},     // fewer than 4 bytes
      {29, 31, 0, 7, 5},    // a map narrower than 8
  };
  if (!paths[1].runs) std::cout << "no AVX2 on this processor: the SSE2 path alone\n";
  cv::RNG rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceCols << "x" << c.sourceRows << " padding " << c.padding << " map "
                                    << c.mapCols << "x" << c.mapRows);
    guarded::GuardedMat guarded(c.sourceRows, c.sourceCols, CV_8UC1, size_t(c.sourceCols + c.padding));
    ASSERT_FALSE(guarded.mat.empty());
    const cv::Mat& source = guarded.mat;
    rng.fill(source, cv::RNG::UNIFORM, 0, 256);
    // A window of a larger map, as the narrow belt reads one.
    cv::Mat whole(c.mapRows + 1, c.mapCols + 2, CV_32FC2);
    const int n[2] = {c.sourceCols, c.sourceRows};
    for (int y = 0; y < whole.rows; ++y)
      for (int x = 0; x < whole.cols; ++x) {
        cv::Vec2f& p = whole.at<cv::Vec2f>(y, x);
        for (int k = 0; k < 2; ++k) {
          const int kind = rng.uniform(0, 4);
          if (kind == 0) {
            p[k] = special[rng.uniform(0, int(std::size(special)))];
          } else if (kind == 1) {  // on and about the last texels, centres and edges
            const float t[] = {0.f, 0.5f, 0.999f, 1.f, 1.5f};
            p[k] = (float(n[k] - rng.uniform(1, 3)) + t[rng.uniform(0, 5)]) / float(n[k]);
          } else {
            p[k] = rng.uniform(-0.1f, 1.1f);
          }
        }
      }
    const cv::Mat map = whole(cv::Rect(1, 1, c.mapCols, c.mapRows));
    for (const bool atTexelCentres : {false, true}) {
      const cv::Vec2f shift = atTexelCentres ? cv::Vec2f(0.5f / source.cols, 0.5f / source.rows) : cv::Vec2f(0, 0);
      for (const uint8_t fill : {uint8_t(0), uint8_t(201)}) {
        const cv::Mat want = PerPixel(source, map, atTexelCentres, fill);
        for (const Path& path : paths) {
          if (!path.runs) continue;
          cv::Mat belt(map.size(), CV_8UC1, cv::Scalar(3));
          // In two row ranges, as the parallel loop hands them out.
          path.draw(source, belt, map, shift, fill, 0, belt.rows / 2);
          path.draw(source, belt, map, shift, fill, belt.rows / 2, belt.rows);
          EXPECT_EQ(cv::countNonZero(belt != want), 0)
              << path.name << (atTexelCentres ? " centres" : "") << " fill " << int(fill);
        }
      }
    }
  }
}

}  // namespace
}  // namespace stitcher
}  // namespace zor
