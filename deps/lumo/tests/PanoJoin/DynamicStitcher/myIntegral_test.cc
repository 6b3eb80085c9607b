/*
 * Compares zor::myIntegral with cv::integral, or with sums worked out by hand, over the supported
 * depth combinations, empty sources, overflow and refused formats. The cv::Mat form allocates its
 * own tables, while the raw form writes into buffers the caller has sized. Both produce tables one
 * row and one column larger than the source, with a zero first row and column.
 */
#include "myIntegral.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

struct Triple {
  int depth, sdepth, sqdepth;
};

const Triple kTriples[] = {
    {CV_8U, CV_32S, CV_64F},  {CV_8U, CV_32S, CV_32F},  {CV_8U, CV_32S, CV_32S},  {CV_8U, CV_32F, CV_64F},
    {CV_8U, CV_32F, CV_32F},  {CV_8U, CV_64F, CV_64F},  {CV_16U, CV_64F, CV_64F}, {CV_16S, CV_64F, CV_64F},
    {CV_32F, CV_32F, CV_64F}, {CV_32F, CV_32F, CV_32F}, {CV_32F, CV_64F, CV_64F}, {CV_64F, CV_64F, CV_64F},
};

cv::Mat RandomImage(int depth, int cn, cv::Size size, uint64_t seed) {
  cv::Mat m(size, CV_MAKETYPE(depth, cn));
  cv::RNG rng(seed);
  // The upper bound is exclusive for integer depths, so 256 lets 8-bit pixels reach 255. Signed
  // 16-bit sources also get negative values.
  const double hi = depth == CV_8U ? 256 : depth == CV_16S ? 3000 : depth == CV_16U ? 6000 : 100;
  rng.fill(m, cv::RNG::UNIFORM, depth == CV_16S ? -hi : 0, hi);
  return m;
}

TEST(MyIntegral, EqualsOpenCvForEveryTripleAndChannelCount) {
  for (const Triple& t : kTriples) {
    for (int cn : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "depths " << t.depth << "/" << t.sdepth << "/" << t.sqdepth << " cn " << cn);
      const cv::Mat src = RandomImage(t.depth, cn, cv::Size(37, 23), 11 + cn);
      cv::Mat sum, sqsum, refSum, refSq;
      zor::myIntegral(src, sum, sqsum, t.sdepth, t.sqdepth);
      cv::integral(src, refSum, refSq, t.sdepth, t.sqdepth);
      ASSERT_EQ(sum.type(), refSum.type());
      ASSERT_EQ(sqsum.type(), refSq.type());
      ASSERT_EQ(sum.size(), cv::Size(38, 24));
      // No tolerance is given even for 32-bit float sums, so the additions must run in an order
      // that rounds exactly as OpenCV's does.
      EXPECT_EQ(cv::norm(sum, refSum, cv::NORM_INF), 0);
      // Float squared sums follow the same order of additions; allow rounding.
      EXPECT_LE(cv::norm(sqsum, refSq, cv::NORM_INF), t.sqdepth == CV_32F ? 1e-6 * cv::norm(refSq, cv::NORM_INF) : 0);
    }
  }
}

TEST(MyIntegral, SmallExampleWithDefaultSquaredDepth) {
  const cv::Mat src = (cv::Mat_<uchar>(2, 2) << 1, 2, 3, 4);
  cv::Mat sum, sqsum;
  // A squared depth of 0 asks for the default, which is 32-bit integer here. The last entry adds
  // the whole image: 1 + 2 + 3 + 4 = 10, and squared 1 + 4 + 9 + 16 = 30.
  zor::myIntegral(src, sum, sqsum, CV_32S, 0);
  ASSERT_EQ(sum.type(), CV_32SC1);
  ASSERT_EQ(sqsum.type(), CV_32SC1);
  const cv::Mat expectSum = (cv::Mat_<int>(3, 3) << 0, 0, 0, 0, 1, 3, 0, 4, 10);
  const cv::Mat expectSq = (cv::Mat_<int>(3, 3) << 0, 0, 0, 0, 1, 5, 0, 10, 30);
  EXPECT_EQ(cv::norm(sum, expectSum, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(sqsum, expectSq, cv::NORM_INF), 0);
  // Default sum depth for 8-bit sources is 32-bit integer as well.
  zor::myIntegral(src, sum, sqsum);
  EXPECT_EQ(sum.type(), CV_32SC1);
}

// With no rows or no columns just the zero border remains: 0 rows by 5 columns gives a table 6
// wide and 1 high, 4 by 0 gives 1 wide and 5 high.
TEST(MyIntegral, EmptySourcesGiveZeroTables) {
  cv::Mat sum, sqsum;
  zor::myIntegral(cv::Mat(0, 5, CV_8UC1), sum, sqsum, CV_32S);
  EXPECT_EQ(sum.size(), cv::Size(6, 1));
  EXPECT_EQ(cv::countNonZero(sum), 0);
  EXPECT_EQ(cv::countNonZero(sqsum), 0);
  zor::myIntegral(cv::Mat(4, 0, CV_8UC1), sum, sqsum, CV_32S);
  EXPECT_EQ(sqsum.size(), cv::Size(1, 5));
  EXPECT_EQ(cv::countNonZero(sum), 0);
}

// The total is 65025 * 40000 = 2601000000, above 2^31, so the 32-bit entry turns negative.
// Wrapping loses only multiples of 2^32, which cancel in the four-corner difference, so a window
// is exact while its own sum stays below 2^32. Here it is 6502500.
TEST(MyIntegral, SquaredSumsWrapButWindowsStayExact) {
  const cv::Mat src(200, 200, CV_8UC1, cv::Scalar(255));
  cv::Mat sum, sqsum;
  zor::myIntegral(src, sum, sqsum, CV_32S, -1);
  const uint64_t total = 255ull * 255 * 200 * 200;
  EXPECT_LT(sqsum.at<int>(200, 200), 0);  // past 2^31
  EXPECT_EQ(static_cast<uint32_t>(sqsum.at<int>(200, 200)), static_cast<uint32_t>(total));
  for (const cv::Point p : {cv::Point(0, 0), cv::Point(150, 170), cv::Point(190, 190), cv::Point(37, 121)}) {
    // Unsigned arithmetic is needed because signed overflow is undefined in C++, and the partial
    // differences may drop below zero.
    const auto at = [&](int y, int x) { return static_cast<uint32_t>(sqsum.at<int>(y, x)); };
    const uint32_t window = at(p.y, p.x) - at(p.y, p.x + 10) - at(p.y + 10, p.x) + at(p.y + 10, p.x + 10);
    EXPECT_EQ(window, 255u * 255u * 100u);
  }
}

// Zero depths are replaced by defaults before the combination is looked up. An 8-bit source with a
// CV_64F sum therefore fails on its 32-bit integer squared default, although the same source and
// sum with CV_64F squares is accepted.
TEST(MyIntegral, RefusedTriplesRaiseUnsupportedFormat) {
  cv::Mat sum, sqsum;
  const struct {
    int type, sdepth, sqdepth;
  } refused[] = {{CV_8UC1, CV_64F, 0}, {CV_32FC1, 0, 0}, {CV_16UC1, CV_32S, CV_32S}, {CV_8UC1, CV_32S, CV_16U}};
  for (const auto& r : refused) {
    try {
      zor::myIntegral(cv::Mat(4, 4, r.type, cv::Scalar(1)), sum, sqsum, r.sdepth, r.sqdepth);
      ADD_FAILURE() << "accepted type " << r.type << " sdepth " << r.sdepth;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsUnsupportedFormat);
      EXPECT_EQ(e.func, "myIntegral");
    }
  }
  // The float source with a 64-bit squared sum takes kernel 11.
  EXPECT_NO_THROW(zor::myIntegral(cv::Mat(4, 4, CV_32FC1, cv::Scalar(1)), sum, sqsum, 0, CV_64F));
  EXPECT_EQ(sum.type(), CV_64FC1);
}

TEST(MyIntegral, RawFormTiltedSumsMatchOpenCv) {
  const cv::Mat src = RandomImage(CV_8U, 1, cv::Size(19, 13), 5);
  cv::Mat refSum, refSq, refTilted;
  cv::integral(src, refSum, refSq, refTilted, CV_32S, CV_64F);
  // The raw form allocates nothing, so the tables must already measure 14 by 20 for a source of 13
  // rows and 19 columns. Steps are in bytes.
  cv::Mat sum(14, 20, CV_32SC1), sqsum(14, 20, CV_64FC1), tilted(14, 20, CV_32SC1);
  zor::myIntegral(CV_8U, CV_32S, CV_64F, src.data, src.step, sum.data, sum.step, sqsum.data, sqsum.step, tilted.data,
                  tilted.step, src.cols, src.rows, 1);
  EXPECT_EQ(cv::norm(sum, refSum, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(sqsum, refSq, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(tilted, refTilted, cv::NORM_INF), 0);
  // Without a squared-sum table only the sums are written.
  cv::Mat sum2(14, 20, CV_32SC1);
  // Null tables with step 0 switch off the squared and tilted sums.
  zor::myIntegral(CV_8U, CV_32S, CV_64F, src.data, src.step, sum2.data, sum2.step, nullptr, 0, nullptr, 0, src.cols,
                  src.rows, 1);
  EXPECT_EQ(cv::norm(sum2, refSum, cv::NORM_INF), 0);
}

}  // namespace
