/*
 * Takes offset text through OffsetParser::Parse into per-lens camera parameters and back through
 * ParamsToOffset, checking both directions and the lens tables they depend on. The sample strings
 * cover each layout and serve as input and as expected output. Failure tests fill the output
 * beforehand, to show that a refused call leaves it as it was. The last test holds a separate copy
 * of the field-of-view and polynomial tables and looks up codes inside and outside them.
 */
#include "offset_parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "offset_text.h"

namespace ZorvalenLens {
namespace {

// Per lens: xi, two focal lengths, centre, yaw, pitch, roll, translation, five distortion terms,
// frame size and lens type. The trailer 197888 is 3 * 65536 + 5 * 256, layout version 3 with lens
// version 5. The number of decimals must match what the writer prints, because the round trip
// compares whole strings.
constexpr char kV3Pair[] =
    "2_1.712345_1001.250_1002.500_1440.500_1441.250_0.500_1.250_-0.750_0.100000_0.200000_0.300000_"
    "0.01000000_-0.02000000_0.00300000_0.00010000_-0.00020000_5760_2880_58_"
    "1.698765_999.750_998.500_4321.500_1439.750_-179.500_-1.500_179.250_-0.100000_0.200000_-0.300000_"
    "-0.01000000_0.02000000_-0.00300000_-0.00010000_0.00020000_5760_2880_58_197888";
// A radius replaces xi and the focal lengths, and four shape coefficients follow the translation.
// The trailer is 2 * 65536, so the lens version is 0.
constexpr char kV2Pair[] =
    "2_1500.250_1520.500_1519.750_0.250_0.500_-0.750_1.000000_2.000000_3.000000_1.00000000_0.01000000_"
    "-0.02000000_0.00300000_6080_3040_41_"
    "1501.250_4560.500_1520.250_-0.250_-0.500_0.750_-1.000000_2.000000_-3.000000_1.00000000_-0.01000000_"
    "0.02000000_-0.00300000_6080_3040_41_131072";
// With one or two legacy lenses the trailer packs lens version and type: 1283 is 5 * 256 + 3, and
// 1297 below is 5 * 256 + 17.
constexpr char kLegacyOne[] = "1_1480.500_2000.250_1500.750_0.250_0.500_0.750_4000_3000_1283";
constexpr char kLegacyTwo[] = "2_1480.500_1520.250_1519.750_0.250_0.500_0.750_1479.250_4560.500_1520.250_-0.250_"
                              "-0.500_179.500_6080_3040_1297";
// With three lenses each one carries its own size, type and translation, so the trailer holds
// nothing but the lens version, 11.
constexpr char kLegacyThree[] =
    "3_800.500_960.250_960.750_0.250_0.500_0.750_1920_1920_33_1.000_2.000_3.000_"
    "801.500_960.250_961.750_120.250_-0.500_0.750_1920_1920_33_-1.000_2.000_-3.000_"
    "802.500_961.250_962.750_-120.250_1.500_-0.750_1920_1920_33_0.500_-0.250_0.125_11";

TEST(OffsetParser, RoundTripsEveryLayout) {
  for (const char* text : {kV3Pair, kV2Pair, kLegacyOne, kLegacyTwo, kLegacyThree}) {
    SCOPED_TRACE(text);
    CameraParamsVec params;
    ASSERT_EQ(OffsetParser::Parse(text, params), 0);
    std::string out;
    ASSERT_EQ(OffsetParser::ParamsToOffset(params, out), 0);
    EXPECT_EQ(out, text);
  }
}

TEST(OffsetParser, TwoLensFramesAreSplitIntoHalves) {
  CameraParamsVec params;
  ASSERT_EQ(OffsetParser::Parse(kV3Pair, params), 0);
  ASSERT_EQ(params.rows(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(params[i].width, 2880);
    EXPECT_EQ(params[i].camera_model, OMNI_RADTAN);
    EXPECT_EQ(params[i].lens_version, 5);
    EXPECT_EQ(params[i].distort_coeffs.size(), 5);
  }
  // Centres are stored relative to the lens's own half of the frame, so 4321.5 becomes 1441.5.
  EXPECT_DOUBLE_EQ(params[1].center[0], 4321.5 - 2880);
  EXPECT_DOUBLE_EQ(params[0].xi, 1.712345);
  EXPECT_DOUBLE_EQ(params[1].translation[2], -0.3);
  // Lens version 5 with two lenses mirrors lens 0 only.
  EXPECT_EQ(params[0].flip, 1);
  EXPECT_EQ(params[1].flip, 0);

  // Reusing params shows that Parse resizes it from two lenses to one. A single lens keeps the
  // full frame width and is not mirrored, even with lens version 5.
  ASSERT_EQ(OffsetParser::Parse(kLegacyOne, params), 0);
  ASSERT_EQ(params.rows(), 1);
  EXPECT_EQ(params[0].lens_type, 3);
  EXPECT_EQ(params[0].lens_version, 5);
  EXPECT_EQ(params[0].flip, 0);
  EXPECT_EQ(params[0].width, 4000);
}

TEST(OffsetParser, LegacyFocalMapsHalfTheFieldOfViewOntoTheCircle) {
  CameraParamsVec params;
  ASSERT_EQ(OffsetParser::Parse(kLegacyTwo, params), 0);
  const CameraParams& p = params[0];
  EXPECT_EQ(p.lens_type, 17);
  EXPECT_EQ(p.width, 3040);
  EXPECT_DOUBLE_EQ(params[1].center[0], 4560.5 - 3040);
  // Type 17 sees 210 degrees, so t is 105 degrees, about 1.833 radians. The text gives only the
  // radius 1480.5; fx is derived so that the lens polynomial, with its linear coefficient taken as
  // 1, reaches that radius at t.
  const double t = getLensFov(17) * M_PI / 360;
  const Eigen::VectorXd& c = p.distort_coeffs;
  EXPECT_NEAR(p.fx * (t + c[1] * t * t + c[2] * t * t * t + c[3] * t * t * t * t), 1480.5, 1e-9);
}

TEST(OffsetParser, ZeroAnglesLookAlongTheWorldX) {
  CameraParamsVec params;
  ASSERT_EQ(OffsetParser::Parse("1_1000_1000_1000_0_0_0_2000_2000_3", params), 0);
  // The optical axis is the camera's z. With zero angles the rotation is therefore not the
  // identity: it carries z onto the world's x.
  const Eigen::Vector3d axis = params[0].rotation * Eigen::Vector3d::UnitZ();
  EXPECT_NEAR((axis - Eigen::Vector3d::UnitX()).norm(), 0, 1e-12);
}

TEST(OffsetParser, FailureCodesAndUntouchedParams) {
  struct Case {
    std::string text;
    int result;
  };
  // The trailer's upper half selects the layout, and an unknown or negative one gives -1. A first
  // field that is zero or no number gives 1. Two legacy lenses need 16 fields, so 18 give 3. A
  // count of 2000000000 at 16 fields per lens is beyond 32-bit range.
  const Case cases[] = {
      {"", -1},
      {"1_1_1_1_1_1_1_1_1_262144", -1},  // upper half 4
      {"1_1_1_1_1_1_1_1_1_-5", -1},
      {"0_1_2_3", 1},
      {"x_1_2_3", 1},
      {"2_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_33", 3},  // nine-field form of two lenses
      {"2_1_2_3_4_5_6_7_8_9_10_11_12_13_14_15_16_17", 3},
      {"2000000000_1_2_131072", -1},  // a huge count with few fields allocates nothing
      {"-7_1_2_3_4_5_6_7_8_9_10_11_12_131072", -1},
      {"-1_1_2_3_4_5_6_7_8_9_10_11_12_13", -1},
      {"3_1_2_3", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One lens with an unusual width acts as a marker: a failed parse may change neither the
    // number of lenses nor their contents.
    CameraParamsVec params(1);
    params[0].width = 77;
    EXPECT_EQ(OffsetParser::Parse(c.text, params), c.result);
    ASSERT_EQ(params.rows(), 1);
    EXPECT_EQ(params[0].width, 77);
  }
}

TEST(OffsetParser, FieldRules) {
  CameraParamsVec params;
  // A trailer of 131072 is version 2 with lens version 0; "__" is a zero field.
  const std::string v2 = "1_1500_1520_1520_0_0_0__0_0_7_0_0_0_3040_3040_41_131072";
  ASSERT_EQ(OffsetParser::Parse(v2, params), 0);
  EXPECT_EQ(params[0].lens_version, 0);
  EXPECT_EQ(params[0].translation[0], 0);
  // Copied before the next Parse overwrites params.
  const CameraParams with7 = params[0];
  std::string with1 = v2;
  with1.replace(with1.find("_7_"), 3, "_1_");
  ASSERT_EQ(OffsetParser::Parse(with1, params), 0);
  // The 7 stands where the first shape coefficient belongs. Exact equality with the text that has
  // 1 there shows that the field does not enter the focal length or the stored coefficients.
  EXPECT_EQ(params[0].fx, with7.fx);
  EXPECT_EQ(params[0].distort_coeffs, with7.distort_coeffs);
  // A closing separator adds no field.
  EXPECT_EQ(OffsetParser::Parse(std::string(kLegacyOne) + "_", params), 0);
}

TEST(OffsetWriter, LayoutFollowsTheLensTable) {
  CameraParamsVec params;
  ASSERT_EQ(OffsetParser::Parse(kLegacyTwo, params), 0);
  std::string out;
  ASSERT_EQ(OffsetParser::ParamsToOffset(params, out), 0);
  EXPECT_EQ(out.substr(out.rfind('_') + 1), "1297");
  // The legacy layout has no room for coefficients, so it fits only lenses that match the table. A
  // change of 1e-6 in one lens moves the whole text to version 2, whose trailer is 131072 + 1280 =
  // 132352. The change survives because coefficients are written with eight decimals.
  params[1].distort_coeffs[2] += 1e-6;
  ASSERT_EQ(OffsetParser::ParamsToOffset(params, out), 0);
  EXPECT_EQ(out.substr(out.rfind('_') + 1), std::to_string(0x20000 | (5 << 8)));
  CameraParamsVec again;
  ASSERT_EQ(OffsetParser::Parse(out, again), 0);
  EXPECT_NEAR(again[1].distort_coeffs[2], params[1].distort_coeffs[2], 1e-8);
  EXPECT_NEAR(again[0].fx, params[0].fx, 1e-3);

  // A pinhole lens 0 and an empty vector have no layout.
  out = "kept";
  params[0].camera_model = PINHOLE_RADTAN;
  EXPECT_EQ(OffsetParser::ParamsToOffset(params, out), -1);
  EXPECT_EQ(OffsetParser::ParamsToOffset(CameraParamsVec(), out), -1);
  EXPECT_EQ(out, "kept");
}

TEST(OffsetWriter, TrailerRefusesWhatItCannotHold) {
  CameraParamsVec three, two;
  std::string legacy300 = kLegacyThree;
  legacy300.replace(legacy300.rfind('_') + 1, std::string::npos, "300");
  ASSERT_EQ(OffsetParser::Parse(legacy300, three), 0);
  ASSERT_EQ(OffsetParser::Parse(kLegacyTwo, two), 0);
  std::string out;
  ASSERT_EQ(OffsetParser::ParamsToOffset(three, out), 0);  // the legacy trailer holds 300
  EXPECT_EQ(out.substr(out.rfind('_') + 1), "300");

  // Leaving the table forces version 2, where the lens version 300 exceeds the limit of 255.
  three[0].distort_coeffs[1] += 0.01;  // version 2: 8 bits of lens version
  CameraParamsVec twoType = two;
  // Type 273 still finds the table row of 17, so the legacy layout is chosen, but the packed
  // trailer has 8 bits for the type. Adding it anyway would give 1280 + 273 = 1553, which reads
  // back as lens version 6, type 17.
  for (int i = 0; i < 2; ++i) twoType[i].lens_type += 256;  // the same table row
  for (const CameraParamsVec* params : {&three, &twoType}) {
    out = "kept";
    EXPECT_EQ(OffsetParser::ParamsToOffset(*params, out), -1);
    EXPECT_EQ(out, "kept");
  }
}

// Angles taken from a matrix keep pitch within 90 degrees, so a steeper pitch comes back as
// another triple: 120 becomes 60 with yaw and roll each turned by 180. The test therefore compares
// matrices, not angles.
TEST(OffsetWriter, EquivalentAnglesKeepTheRotation) {
  for (double pitch : {120.0, -135.0, 95.0, 45.0}) {
    CameraParamsVec params(1);
    CameraParams& p = params[0];
    p.camera_model = OMNI_RADTAN;
    p.distort_coeffs = Eigen::VectorXd::Zero(5);
    p.fx = p.fy = 900;
    p.width = p.height = 2000;
    p.lens_type = 58;
    p.rotation = RotationFromAngles(10, pitch, -30);
    std::string out;
    ASSERT_EQ(OffsetParser::ParamsToOffset(params, out), 0);
    CameraParamsVec back;
    ASSERT_EQ(OffsetParser::Parse(out, back), 0);
    EXPECT_LT((back[0].rotation - p.rotation).cwiseAbs().maxCoeff(), 1e-4) << pitch;
    const Eigen::Vector3d a = AnglesFromRotation(p.rotation);
    EXPECT_LE(std::abs(a[1]), 90.0 + 1e-9);
  }
}

TEST(OffsetWriter, HugeValuesAreWrittenWhole) {
  CameraParamsVec params(1);
  CameraParams& p = params[0];
  p.camera_model = OMNI_RADTAN;
  // Ten fields hold values of this size, and each takes 301 digits before its point, so the text
  // runs to more than 3000 characters.
  p.distort_coeffs = Eigen::VectorXd::Constant(5, 1e300);
  p.fx = p.fy = 1e300;
  p.translation = Eigen::Vector3d::Constant(-1e300);
  std::string out;
  ASSERT_EQ(OffsetParser::ParamsToOffset(params, out), 0);
  EXPECT_GT(out.size(), 512u);
  const std::vector<std::string> fields = zor::offset_text::Split(out, '_');
  // The lens count, 19 fields for the lens and the trailer. Index 2 is the first focal length and
  // index 11 the last translation component.
  ASSERT_EQ(fields.size(), 21u);
  EXPECT_DOUBLE_EQ(zor::offset_text::ReadDouble(fields[2]), 1e300);
  EXPECT_DOUBLE_EQ(zor::offset_text::ReadDouble(fields[11]), -1e300);
  // No camera writes such a lens: the parser refuses the text.
  CameraParamsVec back;
  EXPECT_EQ(OffsetParser::Parse(out, back), -1);

  // Two lens images of the widest int side by side: the frame width in full.
  CameraParamsVec pair;
  ASSERT_EQ(OffsetParser::Parse(kLegacyTwo, pair), 0);
  // The writer doubles the lens width to get the frame width. 2 * 2147483647 = 4294967294 does not
  // fit an int, so the sum needs a wider type.
  for (int i = 0; i < 2; ++i) pair[i].width = INT_MAX;
  ASSERT_EQ(OffsetParser::ParamsToOffset(pair, out), 0);
  EXPECT_NE(out.find("_4294967294_"), std::string::npos) << out;
}

TEST(ZorvalenLensTable, EveryCode) {
  // Codes missing from this map are expected to give 190 degrees, and codes missing from the
  // polynomial map a plain linear term of 1. A new lens type needs its entries here as well, or
  // the loop below fails.
  const std::map<int, double> fov = {
      {1, 220}, {2, 210}, {3, 170}, {4, 236}, {6, 211}, {8, 220}, {9, 210}, {10, 200.3}, {11, 214},
      {12, 200}, {13, 210}, {14, 210}, {15, 203}, {16, 210}, {17, 210}, {18, 191}, {19, 200}, {22, 208},
      {23, 205}, {24, 196}, {25, 200}, {26, 210}, {28, 203}, {29, 196}, {31, 200}, {32, 210}, {33, 200},
      {34, 151}, {35, 156.6}, {37, 133.774}, {38, 200}, {40, 200}, {41, 200}, {44, 200}, {45, 200},
      {50, 150}, {58, 150}, {62, 200}, {63, 82}, {64, 200}, {68, 151}, {70, 200}, {71, 200}, {74, 150},
      {75, 150}, {80, 150}, {81, 150}, {82, 150}, {85, 200}, {89, 150}, {102, 158}, {103, 155}};
  // The linear term of every row, and a second term to tell shared rows apart.
  const std::map<int, std::pair<double, double>> poly = {
      {1, {0.0192, -1.045e-07}}, {2, {0.0192, -1.045e-07}}, {3, {0.033707, -3.4202e-06}},
      {4, {0.0183, -5.955e-07}}, {6, {0.018, -6.696e-08}}, {8, {0.0169, 6.7575e-07}},
      {9, {0.0171, -2.7019e-07}}, {10, {0.0166, 1.3325e-07}}, {11, {0.0169, 2.4828e-07}},
      {12, {0.0331, 1.3047e-07}}, {25, {0.0331, 1.3047e-07}}, {13, {0.024317, 1.1095e-06}},
      {17, {0.024317, 1.1095e-06}}, {26, {0.024317, 1.1095e-06}}, {14, {0.015051, 2.2256e-07}},
      {15, {0.018777, -1.7029e-07}}, {28, {0.018777, -1.7029e-07}}, {16, {0.018393, 4.0165e-07}},
      {18, {0.031036, -3.3297e-07}}, {19, {0.024134, 2.0846e-06}}, {33, {0.024134, 2.0846e-06}},
      {21, {1, 4.4154e-06}}, {22, {1, 1.82414e-05}}, {23, {0.020237, -6.4541e-07}},
      {24, {0.0256, 2.2326e-06}}, {27, {0.023693, 1.8402e-06}}, {29, {0.024029, 2.0052e-06}},
      {30, {0.019269, 9.0452e-07}}, {31, {0.10392, 3.6264e-08}}, {32, {1, 4.0685e-05}},
      {34, {0.05247669, 8.14169254e-07}}, {68, {0.05247669, 8.14169254e-07}}, {35, {0.09279641, 1.7604798e-06}},
      {37, {0.025880234, 5.29093e-06}}, {38, {0.024336, 2.13171e-06}}, {39, {0.0236785, 1.810191e-06}},
      {40, {0.0259398, 2.2925e-06}}, {41, {0.02413266, 2.0839511e-06}}, {42, {0.02441343667, 2.184488572e-06}},
      {43, {0.02586, 2.41e-06}}, {44, {0.02434, 2.132e-06}}, {45, {0.02956668, 5.78260464e-07}},
      {50, {0.03638676938359, 1.194065668e-06}}, {81, {0.03638676938359, 1.194065668e-06}},
      {51, {0.024446313655691, 2.24180908e-06}}, {52, {0.02351, 1.609e-06}}, {58, {0.05344, 5.218e-06}},
      {74, {0.05344, 5.218e-06}}, {59, {0.02443, 2.184e-06}}, {61, {1, 3.04998e-05}}, {62, {0.04216, 1.604e-06}},
      {63, {0.08131, 5.571e-06}}, {64, {0.04272, 1.774e-06}}, {70, {0.02235, 2.001e-06}},
      {71, {0.02249, 1.932e-06}}, {75, {0.05271, 4.62e-06}}, {80, {0.05271, 4.62e-06}},
      {82, {0.05343, 4.973e-06}}, {85, {0.02513, 3.923e-07}}, {89, {0.07682, -7.677e-07}},
      {102, {0.04901, -1.795e-06}}, {103, {0.07046, 9.264e-06}}};
  // Only the low 8 bits choose the row, and the range covers wraps on both sides: -2 looks up 254,
  // 258 looks up 2 and 515 looks up 3.
  for (int code = -2; code <= 515; ++code) {
    const int low = code & 255;
    const auto f = fov.find(low);
    EXPECT_EQ(getLensFov(code), f == fov.end() ? 190.0 : f->second) << code;
    LensPoly p;
    getLensDistortPoly(p, code);
    const auto q = poly.find(low);
    if (q == poly.end()) {
      EXPECT_EQ(p.a[1], 1) << code;
      EXPECT_EQ(p.a[0] + p.a[2] + p.a[3] + p.a[4], 0) << code;
    } else {
      // Rows 21, 22, 32 and 61 have a linear term of 1, just like the fallback, so for them it is
      // the a[3] check that proves the row was found.
      EXPECT_EQ(p.a[1], q->second.first) << code;
      EXPECT_EQ(p.a[3], q->second.second) << code;
    }
  }
  // The loop compares just a[1] and a[3] of a listed row, so the constant and fourth-order terms
  // are checked here on one row.
  LensPoly p63;
  getLensDistortPoly(p63, 63);
  EXPECT_EQ(p63.a[0], 0.001616);
  EXPECT_EQ(p63.a[4], 6.811e-08);
}

}  // namespace
}  // namespace ZorvalenLens
