/*
 * Checks the Bayer layout codes, the gamma table with its use on 16-bit images, and the histogram
 * with its search from the top. The tests share no state, but inside a test tables and outputs are
 * reused on purpose, so that a refused call can be shown to leave them as they were. Refusals come
 * back as negative codes, and where a message is expected the call runs inside LogOf, which
 * returns the text.
 */
#include <gtest/gtest.h>

#include "bayer.h"
#include "histogram.h"
#include "isp_test_images.h"
#include "tone_curve.h"

namespace lumo {
namespace isp {
namespace {

using isp_test::LogOf;

TEST(BayerCodes, LayoutsAndColourRule) {
  struct Case {
    zor::RAWTYPE type;
    uint32_t code;
    int cell[4];  // colours of (0,0), (0,1), (1,0), (1,1)
  } cases[] = {
      {zor::RAW_GRBG, 0x61616161u, {kGreen, kRed, kBlue, kGreen}},
      {zor::RAW_RGGB, 0x94949494u, {kRed, kGreen, kGreen, kBlue}},
      {zor::RAW_BGGR, 0x16161616u, {kBlue, kGreen, kGreen, kRed}},
      {zor::RAW_GBRG, 0x49494949u, {kGreen, kBlue, kRed, kGreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(FilterCodeFromRawType(c.type), c.code);
    uint32_t out = 7;
    EXPECT_EQ(GetFilterFromRawType(c.type, &out).code, 0);
    EXPECT_EQ(out, c.code);
    // Rows 8 and 9 and columns 4 and 5 show that the 2 x 2 cell repeats. Row 9, column 4 has index
    // 1 * 2 + 0 = 2, the colour at (1, 0).
    for (int row : {0, 8, 1, 9}) {
      for (int col : {0, 1, 4, 5}) EXPECT_EQ(ColorAt(c.code, row, col), c.cell[(row & 1) * 2 + (col & 1)]);
    }
  }
}

TEST(BayerCodes, UnknownTypesGiveCodeZero) {
  for (int v : {4, -1}) {
    const auto type = static_cast<zor::RAWTYPE>(v);
    // Starts at a value other than 0, so the check below proves that a failing call still writes
    // the output.
    uint32_t out = 7;
    std::string log = LogOf([&] { EXPECT_EQ(FilterCodeFromRawType(type), 0u); });
    EXPECT_NE(log.find("lumo: unknown raw type."), std::string::npos);
    log = LogOf([&] { EXPECT_EQ(GetFilterFromRawType(type, &out).code, -10); });
    EXPECT_EQ(out, 0u);
    EXPECT_NE(log.find("lumo: unknown raw type."), std::string::npos);
  }
}

TEST(ToneCurve, SrgbEntries) {
  LUT<unsigned char> plain, s;
  ASSERT_EQ(MakeGammaCurveSRGB(255, plain, false).code, 0);
  ASSERT_EQ(MakeGammaCurveSRGB(255, s, true).code, 0);
  ASSERT_EQ(plain.size, 256);
  EXPECT_EQ(plain.max_index, 255);
  // Fractions are cut off, not rounded: entry 2 is the sRGB curve at 2 / 255, about 0.0849, times
  // 255 = 21.65, stored as 21. The plain curve therefore ends at 254, while the other variant
  // reaches 255.
  const int plain_at[][2] = {{0, 0}, {1, 12}, {2, 21}, {3, 28}, {128, 187}, {255, 254}};
  for (auto& e : plain_at) EXPECT_EQ(plain.data[e[0]], e[1]) << e[0];
  const int s_at[][2] = {{0, 0}, {1, 6}, {2, 12}, {3, 17}, {128, 201}, {255, 255}};
  for (auto& e : s_at) EXPECT_EQ(s.data[e[0]], e[1]) << e[0];

  LUT<unsigned char> one;
  // The table has one entry more than its maximum index, so a maximum of 0 still gives one entry.
  ASSERT_EQ(MakeGammaCurveSRGB(0, one, false).code, 0);
  ASSERT_EQ(one.size, 1);
  EXPECT_EQ(one.data[0], 0);

  // A negative maximum leaves the table as it was.
  const unsigned char* before = plain.data;
  EXPECT_EQ(MakeGammaCurveSRGB(-5, plain, false).code, -10);
  EXPECT_EQ(plain.data, before);
  EXPECT_EQ(plain.size, 256);
}

TEST(ToneCurve, UseCurveClampsAndRefuses) {
  LUT<unsigned char> curve;
  MakeGammaCurveSRGB(255, curve, false);
  cv::Mat in = (cv::Mat_<uint16_t>(1, 4) << 0, 128, 255, 60000);
  cv::Mat out;
  ASSERT_EQ(UseCurve(in, out, CV_8UC1, curve).code, 0);
  EXPECT_EQ(out.type(), CV_8UC1);
  EXPECT_EQ(out.at<uchar>(0, 1), 187);
  EXPECT_EQ(out.at<uchar>(0, 3), 254);  // clamped to the last entry

  // A caller's buffer of the right size and type is kept.
  const uchar* kept = out.data;
  ASSERT_EQ(UseCurve(in, out, CV_8UC1, curve).code, 0);
  EXPECT_EQ(out.data, kept);

  cv::Mat wide;
  std::string log = LogOf([&] { EXPECT_EQ(UseCurve(in, wide, CV_16UC1, curve).code, -10); });
  EXPECT_NE(log.find("lumo: lut type not match with output."), std::string::npos);

  cv::Mat bytes(1, 4, CV_8UC1, cv::Scalar(3)), untouched;
  log = LogOf([&] { EXPECT_EQ(UseCurve(bytes, untouched, CV_8UC1, curve).code, -10); });
  EXPECT_NE(log.find("lumo: input depth should be 16U"), std::string::npos);
  EXPECT_TRUE(untouched.empty());

  // Another channel count, or an input that is not one block: refused, nothing made.
  EXPECT_EQ(UseCurve(in, untouched, CV_8UC3, curve).code, -10);
  cv::Mat big(4, 8, CV_16UC1, cv::Scalar(9));
  // A 3 x 3 window of an image 8 columns wide has gaps between its rows, so it is not continuous.
  EXPECT_EQ(UseCurve(big(cv::Rect(1, 1, 3, 3)), untouched, CV_8UC1, curve).code, -10);
  EXPECT_TRUE(untouched.empty());
}

TEST(Histogram, SamplingAndBins) {
  cv::Mat grid = (cv::Mat_<uchar>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 9);
  LUT<unsigned int> h;
  // A step of 2 visits rows and columns 0 and 2, which hold 1, 3, 7 and 9: four samples in all.
  ASSERT_EQ(MakeHistogram(grid, 256, h, 2).code, 0);
  ASSERT_EQ(h.size, 256);
  unsigned total = 0;
  for (int i = 0; i < h.size; ++i) total += h.data[i];
  EXPECT_EQ(total, 4u);
  for (int v : {1, 3, 7, 9}) EXPECT_EQ(h.data[v], 1u) << v;

  cv::Mat three(1, 2, CV_8UC3, cv::Scalar(10, 10, 10));
  ASSERT_EQ(MakeHistogram(three, 256, h, 1).code, 0);
  EXPECT_EQ(h.data[10], 2u);  // six counts, divided by three

  cv::Mat wide = (cv::Mat_<uint16_t>(1, 2) << 65535, 4095);
  ASSERT_EQ(MakeHistogram(wide, 65535, h, 1).code, 0);
  // This range is folded into 8192 bins by dropping three bits: 65535 >> 3 = 8191 and 4095 >> 3 =
  // 511. With 4095 below, each value has its own bin.
  EXPECT_EQ(h.size, 8192);
  EXPECT_EQ(h.data[8191], 1u);
  EXPECT_EQ(h.data[4095 >> 3], 1u);
  ASSERT_EQ(MakeHistogram(wide, 4095, h, 1).code, 0);
  EXPECT_EQ(h.size, 4096);
  EXPECT_EQ(h.data[4095], 2u);  // 65535 lands in the top bin

  cv::Mat floats(2, 2, CV_32F);
  EXPECT_EQ(MakeHistogram(floats, 256, h, 1).code, -3);
  EXPECT_EQ(h.size, 4096);  // unchanged
  EXPECT_EQ(MakeHistogram(grid, 256, h, 0).code, -10);
  EXPECT_EQ(h.size, 4096);
}

TEST(Histogram, UpperBoundWalkAndStops) {
  LUT<unsigned int> h;
  // The shares below rely on Reset leaving the bins at zero: the two counts set here are the whole
  // total.
  h.Reset(256);
  h.data[200] = 1;
  h.data[10] = 1;
  float covered = -1;
  // The walk goes down from the top bin and stops once the share collected exceeds the target. Bin
  // 200 holds one of two counts, 0.5, which is more than 0.4.
  EXPECT_EQ(UpperBound(h, 0.4f, &covered), 200);
  EXPECT_FLOAT_EQ(covered, 0.5f);
  // A target above the total stops at bin 0 with everything collected.
  EXPECT_EQ(UpperBound(h, 1.0f, &covered), 0);
  EXPECT_FLOAT_EQ(covered, 1.0f);
  // No target: max_index + 1.
  EXPECT_EQ(UpperBound(h, -2.0f, &covered), 256);
  EXPECT_FLOAT_EQ(covered, 0.0f);

  LUT<unsigned int> zeros;
  zeros.Reset(256);
  // With a total of zero there is no share to compute, yet the result must be bin 0 and a covered
  // share of 0, not NaN.
  EXPECT_EQ(UpperBound(zeros, 0.5f, &covered), 0);
  EXPECT_FLOAT_EQ(covered, 0.0f);
  LUT<unsigned int> none;
  EXPECT_EQ(UpperBound(none, 0.5f, nullptr), 0);
}

}  // namespace
}  // namespace isp
}  // namespace lumo
