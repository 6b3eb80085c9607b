// The pyramid blend: identity, linear mixes, small and odd sizes, the output
// offset, and the OpenCV errors of broken inputs.
#include "multi_blender2.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// Blurred noise that repeats for the same seed, size and type, because the seed replaces the state
// of OpenCV's generator for this thread.
cv::Mat Pattern(int rows, int cols, int type, int seed) {
  cv::Mat m(rows, cols, type);
  cv::theRNG().state = uint64_t(seed);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::GaussianBlur(m, m, cv::Size(3, 3), 0);
  return m;
}

TEST(MultiBlender2Test, LevelCounts) {
  // The expected counts equal the base-2 logarithm of the longer side, rounded up, plus one, and
  // at least 2: 1920 gives 11 + 1 = 12, 5 gives 3 + 1 = 4, and 1 gives 2.
  struct {
    cv::Size size;
    int levels;
  } cases[] = {{{1920, 1080}, 12}, {{200, 100}, 9}, {{1, 1}, 2}, {{5, 1}, 4}, {{2, 2}, 2}};
  for (const auto& c : cases) EXPECT_EQ(PyramidLevels(c.size), c.levels) << c.size;
}

TEST(MultiBlender2Test, WeightOneGivesTheImageBack) {
  MultiBlender2 blender;
  for (cv::Size size : {cv::Size(64, 48), cv::Size(37, 21), cv::Size(1, 1), cv::Size(5, 3), cv::Size(1, 7)}) {
    const cv::Mat img = Pattern(size.height, size.width, CV_32FC1, 3);
    // The blend adds to what the output holds, so it must start at zero to be compared with the
    // image itself.
    cv::Mat out = cv::Mat::zeros(size, CV_32FC1);
    blender.PyramidBlend({img}, {cv::Mat(size, CV_32FC1, cv::Scalar(1))}, out);
    EXPECT_LE(cv::norm(out, img, cv::NORM_INF), 1e-3) << size;
  }
  // 8-bit levels are rounded when enlarged: close, not exact.
  const cv::Mat bytes = Pattern(48, 64, CV_8UC1, 4);
  cv::Mat out = cv::Mat::zeros(48, 64, CV_32FC1), ref;
  blender.PyramidBlend({bytes}, {cv::Mat(48, 64, CV_32FC1, cv::Scalar(1))}, out);
  bytes.convertTo(ref, CV_32F);
  EXPECT_LE(cv::norm(out, ref, cv::NORM_INF), 3.0);
  // The bound of 3 above allows single outliers; the mean bound catches an error spread over the
  // whole image.
  EXPECT_LE(cv::mean(cv::abs(out - ref))[0], 0.5);
}

TEST(MultiBlender2Test, ConstantWeightsMixLinearlyAndAddToTheOutput) {
  MultiBlender2 blender;
  const cv::Size size(45, 31);
  const cv::Mat a = Pattern(size.height, size.width, CV_32FC3, 5), b = Pattern(size.height, size.width, CV_32FC3, 6);
  const float w = 0.3f;
  // Starting at 10 shows that the result is added. Where a is 100 and b is 200, the output must be
  // 30 + 140 + 10 = 180.
  cv::Mat out(size, CV_32FC3, cv::Scalar::all(10));
  blender.PyramidBlend({a, b}, {cv::Mat(size, CV_32FC3, cv::Scalar::all(w)), cv::Mat(size, CV_32FC3, cv::Scalar::all(1 - w))},
                       out);
  const cv::Mat want = a * w + b * (1 - w) + cv::Scalar::all(10);
  EXPECT_LE(cv::norm(out, want, cv::NORM_INF), 1e-3);
  // An empty list leaves the output as it was.
  const cv::Mat before = out.clone();
  blender.PyramidBlend({}, {}, out);
  EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0);
}

TEST(MultiBlender2Test, BrokenInputsThrow) {
  MultiBlender2 blender;
  const cv::Mat img = Pattern(16, 16, CV_8UC1, 7), colour = Pattern(16, 16, CV_8UC3, 8);
  // Each call below breaks one condition: weights that are not float, one weight channel for three
  // image channels, and an output smaller than the image. The three-channel output keeps the
  // second case down to its weights.
  cv::Mat out = cv::Mat::zeros(16, 16, CV_32FC1), out3 = cv::Mat::zeros(16, 16, CV_32FC3);
  EXPECT_THROW(blender.PyramidBlend({img}, {cv::Mat(16, 16, CV_8UC1, cv::Scalar(1))}, out), cv::Exception);
  EXPECT_THROW(blender.PyramidBlend({colour}, {cv::Mat(16, 16, CV_32FC1, cv::Scalar(1))}, out3), cv::Exception);
  cv::Mat wrong = cv::Mat::zeros(8, 8, CV_32FC1);
  EXPECT_THROW(blender.PyramidBlend({img}, {cv::Mat(16, 16, CV_32FC1, cv::Scalar(1))}, wrong), cv::Exception);
}

}  // namespace
}  // namespace lumo
