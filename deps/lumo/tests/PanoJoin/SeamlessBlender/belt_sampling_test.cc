// The gray belt's four-pixel sampler against the per-pixel sampler it stands for.
#include "belt_sampling.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace stitcher
}  // namespace zor
