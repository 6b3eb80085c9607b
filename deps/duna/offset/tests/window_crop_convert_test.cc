/*
 * Checks window crops of lens offset strings and the merge of three offset versions into one,
 * reading results back through the parser so that numbers can be compared. Where an input must be
 * handed on or refused, the text itself is compared instead. The crop is held against hand-worked
 * values and against the zor converter. The merge is judged by its return code, by which input
 * each property comes from, and by the image heights of the resulting lens.
 */
#include "window_crop_convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "offset_convert.h"
#include "offset_parser.h"

namespace ZorvalenLens {
namespace {

constexpr char kV3One[] =
    "1_1.712345_1001.250_1002.500_1440.500_1441.250_0.500_1.250_-0.750_0.000000_0.000000_0.000000_"
    "0.01000000_-0.02000000_0.00300000_0.00010000_-0.00020000_2880_2880_58_197888";
constexpr char kV1Wide[] = "1_1480.000_2000.000_1500.000_0.250_0.500_0.750_4000_3000_1322";  // type 42
constexpr char kV2Wide[] =
    "1_1470.000_2000.000_1500.000_0.300_0.600_0.700_0.000000_0.000000_0.000000_1.00000000_0.01000000_"
    "-0.02000000_0.00300000_4000_3000_42_131072";

// A failed parse marks the test as failed but does not stop it, so an empty result is replaced by
// default parameters rather than indexed.
CameraParams First(const std::string& text) {
  CameraParamsVec p;
  EXPECT_EQ(OffsetParser::Parse(text, p), 0) << text;
  return p.rows() ? p[0] : CameraParams();
}

TEST(WindowCrop, ScalesThenCuts) {
  std::string out;
  OffsetConvert::convertOffset(kV3One, out, {2880, 2880, 2880, 2880, 0, 0});
  EXPECT_EQ(out, kV3One);

  OffsetConvert::convertOffset(kV3One, out, {1440, 1440, 1080, 1080, 10, 0});
  const CameraParams a = First(kV3One), b = First(out);
  EXPECT_NEAR(b.fx, a.fx / 2, 1e-3);
  // The centre is scaled, shifted, then moved by half of what the window cuts off: 1440.5 / 2 + 10
  // - (1440 - 1080) / 2 = 550.25.
  EXPECT_NEAR(b.center[0], a.center[0] / 2 + 10 - 180, 1e-3);
  EXPECT_EQ(b.width, 1080);

  // The preset text shows that an empty offset overwrites the output instead of leaving it alone.
  out = "old";
  OffsetConvert::convertOffset("", out, {1440, 1440, 1080, 1080, 0, 0});
  EXPECT_EQ(out, "");

  // A crop no camera writes, or none at all (all 0), leaves the offset as it is.
  const OffsetConvert::WinCropInfoParams refused[] = {
      {0, 0, 0, 0, 0, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0},
      {1, 1, 1, 1, 0, 0},
      {-2880, -2880, -1440, -1440, 0, 0},
      {2880, 2880, 16385, 16385, 0, 0},
      {2880, 2880, 1440, 1440, INFINITY, 0},
  };
  // The output is empty on entering the loop, so the first pass shows that a refused crop still
  // copies the input out.
  for (const auto& crop : refused) {
    OffsetConvert::convertOffset(kV3One, out, crop);
    EXPECT_EQ(out, kV3One) << crop.src_width << " " << crop.dst_width;
  }
}

TEST(WindowCrop, AgreesWithTheModelReCrop) {
  // Scale 2880 to 1440, cut a 1080 window shifted by 10 to the left.
  std::string viaParams, viaModel;
  OffsetConvert::convertOffset(kV3One, viaParams, {1440, 1440, 1080, 1080, 10, -4});
  // The shifts differ in size and sign, so swapped axes or a lost sign in either converter would
  // show in the centres.
  zor::OffsetConvert::convertOffset(kV3One, viaModel, 1440, 1440, 1080, 1080, 1080, 1080, 10.f, -4.f);
  const CameraParams a = First(viaParams), b = First(viaModel);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_NEAR(a.fx, b.fx, 2e-3);
  EXPECT_NEAR(a.fy, b.fy, 2e-3);
  EXPECT_NEAR(a.center[0], b.center[0], 2e-3);
  EXPECT_NEAR(a.center[1], b.center[1], 2e-3);
  EXPECT_NEAR(a.xi, b.xi, 1e-6);
}

TEST(WindowCrop, MergeOfThreeVersions) {
  std::string out = "kept";
  EXPECT_EQ(OffsetConvert::mixV1V2ToV3Offset("", kV2Wide, kV3One, out), -1);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(OffsetConvert::mixV1V2ToV3Offset(kV1Wide, "", kV3One, out), 1);
  EXPECT_EQ(out, "1_1480.000_2000.000_1500.000_0.250_0.500_0.750_4000_3000_1322");
  // Code 2 comes with the V3 string handed on unmerged, as code 1 above came with the V1 string.
  EXPECT_EQ(OffsetConvert::mixV1V2ToV3Offset("1_1_1_1_1_1_1_3840_3840_1322", kV2Wide, kV3One, out), 2);
  EXPECT_EQ(out, kV3One);
  // No lens, or a V3 lens of too few coefficients: refused, output untouched.
  out = "kept";
  EXPECT_EQ(OffsetConvert::mixV1V2ToV3Offset("garbage", kV2Wide, kV3One, out), -1);
  EXPECT_EQ(OffsetConvert::mixV1V2ToV3Offset(kV1Wide, "1_2_3", kV3One, out), -1);
  EXPECT_EQ(out, "kept");

  ASSERT_EQ(OffsetConvert::mixV1V2ToV3Offset(kV1Wide, kV2Wide, kV3One, out), 0);
  const CameraParams m = First(out), v1 = First(kV1Wide), v2 = First(kV2Wide), v3 = First(kV3One);
  EXPECT_EQ(m.camera_model, OMNI_RADTAN);
  EXPECT_EQ(m.lens_type, 74);
  EXPECT_EQ(m.fx, m.fy);
  // With both of these zero, the three odd radial terms in the height function below describe the
  // whole distortion.
  EXPECT_EQ(m.distort_coeffs[3], 0);
  EXPECT_EQ(m.distort_coeffs[4], 0);
  EXPECT_EQ(m.center, v3.center);
  EXPECT_LT((m.rotation - v2.rotation).cwiseAbs().maxCoeff(), 1e-4);
  // Beyond 40 degrees the merged lens follows the legacy lens's heights.
  const auto height = [&](double deg) {
    // D is the height before distortion. At 90 degrees the cosine is 0, so D is 1 / 1.712345,
    // about 0.584.
    const double t = deg * M_PI / 180, D = std::sin(t) / (std::cos(t) + v3.xi);
    const Eigen::VectorXd& k = m.distort_coeffs;
    return m.fx * (D + k[0] * std::pow(D, 3) + k[1] * std::pow(D, 5) + k[2] * std::pow(D, 7));
  };
  for (double deg : {50.0, 70.0, 90.0}) {
    const double t = deg * M_PI / 180;
    const Eigen::VectorXd& c = v1.distort_coeffs;
    // The legacy height is a polynomial in the angle itself, with a linear factor of 1 in place of
    // the first coefficient.
    const double legacy = v1.fx * (t + c[1] * t * t + c[2] * t * t * t + c[3] * t * t * t * t);
    EXPECT_NEAR(height(deg), legacy, 0.01 * legacy) << deg;
  }
}

}  // namespace
}  // namespace ZorvalenLens
