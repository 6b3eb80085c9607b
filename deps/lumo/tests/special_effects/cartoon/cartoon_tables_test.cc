// The tables Init builds: LIC weights, posterisation, XDoG threshold and the colour look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cartoon_style_base.h"

namespace lumo {
namespace {

// A fresh base_ is built for each test, and a failed Init ends the test in SetUp, so no body reads
// tables that were not built.
class CartoonTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base_.Init(64, 32).ok()); }
  CartoonStyleBase base_;
};

// The weights equal 256 * exp(-i * i / 32) cut to an integer: i = 2 gives 225.9 and so 225. The
// levels sit on both sides of each jump, where rounding to the nearest multiple of 51 changes: 25
// / 51 = 0.49 gives 0, 26 / 51 = 0.51 gives 51.
TEST_F(CartoonTables, LicWeightsAndPosterisation) {
  EXPECT_EQ(base_.lic_weights(), (std::vector<int>{256, 248, 225, 193, 155, 117, 83, 55, 34, 20}));
  const struct {
    int in, out;
  } levels[] = {{0, 0}, {25, 0}, {26, 51}, {76, 51}, {77, 102}, {127, 102}, {128, 153},
                {178, 153}, {179, 204}, {229, 204}, {230, 255}, {255, 255}};
  for (const auto& l : levels) EXPECT_EQ(base_.quant_table()[size_t(l.in)], l.out) << "luma " << l.in;
}

// The expected values follow narrow - 0.97 * wide: 0 for (97, 100) gives 255 and -1 for (96, 100)
// gives 0. (32, 33) and (64, 66) have the same ratio but lie 0.01 and 0.02 below, hence 230 and
// 205.
TEST_F(CartoonTables, XDoGThreshold) {
  const struct {
    int narrow, wide, out;
  } entries[] = {{97, 100, 255}, {96, 100, 0}, {32, 33, 230}, {64, 66, 205}, {0, 0, 255}, {255, 255, 255}};
  for (const auto& e : entries) EXPECT_EQ(base_.xdog_entry(e.narrow, e.wide), e.out) << e.narrow << "," << e.wide;
  // Counts the soft band between the two flat outputs over all 65536 pairs, which ties down its
  // width where the six entries above only sample it.
  int between = 0;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) between += base_.xdog_entry(a, b) > 0 && base_.xdog_entry(a, b) < 255;
  EXPECT_EQ(between, 80);
}

TEST_F(CartoonTables, LookTellingEntriesRangesAndSmoothness) {
  const struct {
    int b, g, r, out[3];
  } nodes[] = {
      {0, 0, 0, {40, 22, 75}},      {15, 15, 15, {251, 239, 214}}, {15, 0, 0, {252, 48, 61}},
      {0, 15, 0, {155, 231, 183}},  {0, 0, 15, {63, 32, 254}},     {15, 15, 0, {250, 223, 19}},
      {15, 0, 15, {255, 17, 187}},  {0, 15, 15, {18, 209, 255}},
  };
  for (const auto& n : nodes)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(base_.lut_entry(n.b, n.g, n.r, c), n.out[c]) << n.b << n.g << n.r << c;

  const int grey[3][16] = {{40, 64, 97, 120, 147, 176, 203, 224, 230, 235, 241, 245, 248, 250, 251, 251},
                           {22, 24, 28, 73, 101, 123, 144, 166, 184, 202, 217, 228, 234, 239, 239, 239},
                           {75, 75, 81, 82, 87, 93, 103, 118, 142, 170, 193, 205, 211, 214, 214, 214}};
  const int edge[3][16] = {{40, 46, 50, 54, 56, 59, 60, 51, 62, 67, 71, 73, 71, 68, 67, 63},
                           {22, 21, 19, 16, 14, 11, 7, 2, 0, 0, 0, 0, 0, 5, 12, 32},
                           {75, 95, 110, 124, 137, 151, 168, 188, 205, 220, 230, 236, 242, 246, 249, 254}};
  for (int n = 0; n < 16; ++n) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(base_.lut_entry(n, n, n, c), grey[c][n]) << "grey " << n << " channel " << c;
      EXPECT_EQ(base_.lut_entry(0, 0, n, c), edge[c][n]) << "red edge " << n << " channel " << c;
    }
  }

  // Ranges of blue, green, red; neighbouring nodes differ by at most 40.
  const int range[3][2] = {{7, 255}, {0, 239}, {19, 255}};
  // Each node is compared with its upper neighbour on one axis at a time, so index 16 is not read.
  // A diagonal step may exceed 40: the grey row above goes from 28 to 73 in green, 45 over three
  // axis steps.
  for (int c = 0; c < 3; ++c) {
    int lo = 255, hi = 0, step = 0;
    for (int b = 0; b < 16; ++b)
      for (int g = 0; g < 16; ++g)
        for (int r = 0; r < 16; ++r) {
          const int v = base_.lut_entry(b, g, r, c);
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          if (b < 15) step = std::max(step, std::abs(v - base_.lut_entry(b + 1, g, r, c)));
          if (g < 15) step = std::max(step, std::abs(v - base_.lut_entry(b, g + 1, r, c)));
          if (r < 15) step = std::max(step, std::abs(v - base_.lut_entry(b, g, r + 1, c)));
        }
    EXPECT_EQ(lo, range[c][0]) << "channel " << c;
    EXPECT_EQ(hi, range[c][1]) << "channel " << c;
    EXPECT_LE(step, 40) << "channel " << c;
  }
}

TEST_F(CartoonTables, LookUpInterpolatesBetweenNodes) {
  // Black and white; 240..255 all map onto node 15; half-way between two nodes.
  cv::Mat img(1, 4, CV_8UC3);
  img.at<cv::Vec3b>(0, 0) = {0, 0, 0};
  img.at<cv::Vec3b>(0, 1) = {255, 255, 255};
  img.at<cv::Vec3b>(0, 2) = {240, 240, 240};
  img.at<cv::Vec3b>(0, 3) = {0, 0, 8};
  base_.CartoonLUT(img);
  EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(40, 22, 75));
  EXPECT_EQ(img.at<cv::Vec3b>(0, 1), cv::Vec3b(251, 239, 214));
  EXPECT_EQ(img.at<cv::Vec3b>(0, 2), cv::Vec3b(251, 239, 214));
  // Red 8 lies 8 / 16 of the way from node 0 to node 1. Blue is (40 * 8 + 46 * 8) / 16 = 43; green
  // is 344 / 16 = 21.5, which integer division cuts to 21.
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(img.at<cv::Vec3b>(0, 3)[c], (base_.lut_entry(0, 0, 0, c) * 8 + base_.lut_entry(0, 0, 1, c) * 8) / 16);
}

}  // namespace
}  // namespace lumo
