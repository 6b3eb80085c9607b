/*
 * Runs offset strings through the frame-turning, lens-exchanging and module-reversing conversions,
 * then parses the output again with Offset and compares the numbers lens by lens. Rotations are
 * compared as 3x3 matrices, because different angle triples can mean the same turn. Inputs that a
 * conversion refuses are compared as whole strings, since they must come back unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "default_offset.h"
#include "lens_offset.h"
#include "offset_convert.h"
#include "offset_parser.h"

namespace zor {
namespace {

// Read fills this by position, so the member order must match its braces. w and h are the size of
// the whole frame, which for a side-by-side pair spans both lenses.
struct LensValues {
  float roll, pitch, yaw, cx, cy, r;
  int w, h;
};

// The getters fill parallel vectors, and roll alone sets the loop length. Text without lenses
// would give an empty result, so callers that index the result rely on the conversion having
// produced a lens.
std::vector<LensValues> Read(const std::string& text) {
  Offset o;
  o.setOffset(text);
  std::vector<float> roll, pitch, yaw, cx, cy, r;
  std::vector<int> w, h;
  o.getEuler(roll, pitch, yaw);
  o.getCircle(cx, cy, r);
  o.getSize(w, h);
  std::vector<LensValues> lenses;
  for (size_t i = 0; i < roll.size(); ++i) lenses.push_back({roll[i], pitch[i], yaw[i], cx[i], cy[i], r[i], w[i], h[i]});
  return lenses;
}

void Rotation(const LensValues& l, float* R) { OffsetConvert::eulerToLensRotation(l.roll, l.pitch, l.yaw, R); }

void ExpectSameRotation(const LensValues& a, const LensValues& b, float tolerance) {
  float Ra[9], Rb[9];
  Rotation(a, Ra);
  Rotation(b, Rb);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(Ra[k], Rb[k], tolerance) << k;
}

// The two functions take their angles in opposite order: roll, pitch, yaw against yaw, pitch,
// roll. R is row-major, so k = 5 is compared with P(1, 2).
TEST(LensRotation, ParserAndAlignmentAgreeAndInvert) {
  for (float yaw : {-170.f, -30.f, 0.f, 45.5f, 170.f}) {
    for (float pitch : {-80.f, -10.f, 0.f, 33.f, 89.f}) {
      for (float roll : {-179.f, 0.f, 20.f, 180.f}) {
        float R[9];
        OffsetConvert::eulerToLensRotation(roll, pitch, yaw, R);
        const Eigen::Matrix3d P = ZorvalenLens::RotationFromAngles(yaw, pitch, roll);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(R[k], P(k / 3, k % 3), 2e-6);
        float r2, p2, y2, R2[9];
        // The recovered angles may differ from the loop's, so only their pitch range is checked
        // and the matrix rebuilt from them is compared. Pitch is half-open: -90 is allowed, 90 is
        // not.
        OffsetConvert::lensRotationToEuler(R, r2, p2, y2);
        EXPECT_GE(p2, -90.f);
        EXPECT_LT(p2, 90.f);
        OffsetConvert::eulerToLensRotation(r2, p2, y2, R2);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(R2[k], R[k], 2e-5);
      }
    }
  }
}

// One lens: radius, centre x and y, yaw, pitch, roll, frame width and height, then a trailer of 5
// * 256 + 34. The centre is the exact middle of the frame, so a turn moves it only by swapping the
// axes.
constexpr char kWide[] = "1_1800.000_2000.000_1500.000_10.000_5.000_-3.000_4000_3000_1314";

TEST(LensAlignment, WideAngleTurns) {
  std::string out;
  OffsetConvert::alignOffsetForWideAngle(kWide, out, 90.f, 0, 0);
  std::vector<LensValues> l = Read(out);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].w, 3000);
  EXPECT_EQ(l[0].h, 4000);
  EXPECT_NEAR(l[0].cx, 1500, 1e-3);
  EXPECT_NEAR(l[0].cy, 2000, 1e-3);
  EXPECT_EQ(l[0].yaw, 10.f);  // no orientation flag

  // Moving the centre 100 pixels off the middle makes the direction of the turn visible: the new y
  // is 4000 - 2100 = 1900, where the opposite direction would give 2100.
  const std::string shifted = "1_1800.000_2100.000_1500.000_10.000_5.000_-3.000_4000_3000_1314";
  OffsetConvert::alignOffsetForWideAngle(shifted, out, 90.f, 1, 0);
  l = Read(out);
  EXPECT_NEAR(l[0].cx, 1500, 1e-3);
  EXPECT_NEAR(l[0].cy, 1900, 1e-3);
  Offset o;
  o.setOffset(out);
  Lens::LENSVER v;
  o.getVersion(v);
  EXPECT_EQ(v, 5);

  // A quarter turn twice is a half turn.
  std::string once, twice, half;
  // The second call sees a 3000x4000 frame. The centre goes (2100, 1500), (1500, 1900), (1900,
  // 1500), which is where the single half turn puts it.
  OffsetConvert::alignOffsetForWideAngle(shifted, once, 90.f, 0, 1);
  OffsetConvert::alignOffsetForWideAngle(once, twice, 90.f, 0, 1);
  OffsetConvert::alignOffsetForWideAngle(shifted, half, 180.f, 0, 1);
  const LensValues a = Read(twice)[0], b = Read(half)[0];
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.h, b.h);
  EXPECT_NEAR(a.cx, b.cx, 2e-3);
  EXPECT_NEAR(a.cy, b.cy, 2e-3);
  ExpectSameRotation(a, b, 1e-4);
  EXPECT_NEAR(b.cx, 4000 - 2100, 2e-3);
  EXPECT_NEAR(b.cy, 3000 - 1500, 2e-3);

  // Refused angles and lens counts copy the input; 90.5 is taken.
  for (float angle : {270.f, -180.f, 45.f}) {
    OffsetConvert::alignOffsetForWideAngle(kWide, out, angle, 1, 1);
    EXPECT_EQ(out, kWide) << angle;
  }
  // The wide-angle conversion leaves this two-lens text alone, and the fisheye one below does the
  // same with a single lens.
  OffsetConvert::alignOffsetForWideAngle(DefaultOffset::kLegacy, out, 90.f, 0, 0);
  EXPECT_EQ(out, DefaultOffset::kLegacy);
  OffsetConvert::alignOffsetForNuvrelFishEye(kWide, out, 0.f, 1);
  EXPECT_EQ(out, kWide);
  OffsetConvert::alignOffsetForWideAngle(kWide, out, 90.5f, 0, 0);
  EXPECT_EQ(Read(out)[0].w, 3000);
}

TEST(LensAlignment, DualFisheyeExchange) {
  // The odd width shows the rounding: 6081 / 2 is 3040 in integers, so the output frame is 6080
  // wide. Lens 1 at x 4560 becomes lens 0 at 1520, and lens 0 at 1520 becomes lens 1 at 4560.
  const std::string odd = "2_1480_1520_1520_0.000_0.000_180.000_1470_4560_1510_0_0_0_6081_3040_3113";
  std::string out;
  OffsetConvert::alignOffsetForNuvrelFishEye(odd, out, 0.f, 1);
  const std::vector<LensValues> in = Read(odd), l = Read(out);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].w, 6080);
  EXPECT_NEAR(l[0].cx, in[1].cx - 6081 / 2, 1e-3);
  EXPECT_NEAR(l[1].cx, in[0].cx + 6081 / 2, 1e-3);
  EXPECT_EQ(l[0].r, in[1].r);
  EXPECT_EQ(l[1].cy, in[0].cy);
  // The lens that had roll 180 now has none; the other gains a half turn.
  EXPECT_NEAR(l[1].roll, 0, 1e-4);
  EXPECT_NEAR(l[1].pitch, 0, 1e-4);
  EXPECT_NEAR(l[1].yaw, 0, 1e-4);
  // 180 and -180 are the same roll, so the sign is left open.
  EXPECT_NEAR(std::fabs(l[0].roll), 180, 1e-4);

  // A half turn of the frame without exchange.
  OffsetConvert::alignOffsetForNuvrelFishEye(DefaultOffset::kLegacy, out, 180.f, 0);
  const std::vector<LensValues> t = Read(out), d = Read(DefaultOffset::kLegacy);
  // Each centre is mirrored about the middle of its own half, 1520 or 4560, and stays in that
  // half. A centre at 1530 would move to 1510.
  EXPECT_NEAR(t[0].cx, 2 * 1520 - d[0].cx, 2e-3);
  EXPECT_NEAR(t[1].cx, 2 * 4560 - d[1].cx, 2e-3);
}

TEST(ModuleReversal, ExchangesTheLenses) {
  std::string once, twice;
  OffsetConvert::reverseTarnVosk283FishEyeModule(DefaultOffset::kV2, once);
  const std::vector<LensValues> r = Read(once);
  ASSERT_EQ(r.size(), 2u);
  // Each lens takes the other's yaw and pitch and its roll plus 180.
  EXPECT_NEAR(r[0].yaw, -0.266, 1e-3);
  EXPECT_NEAR(r[0].pitch, 0.026, 1e-3);
  EXPECT_NEAR(r[0].roll, 179.643, 1e-3);
  EXPECT_NEAR(r[1].yaw, 0, 1e-3);
  EXPECT_NEAR(r[1].pitch, 0, 1e-3);
  EXPECT_NEAR(r[1].roll, 0, 1e-3);

  // Twice gives the input back, every layout.
  for (const char* text : {DefaultOffset::kLegacy, DefaultOffset::kV2, DefaultOffset::kV3}) {
    SCOPED_TRACE(text);
    OffsetConvert::reverseTarnVosk283FishEyeModule(text, once);
    OffsetConvert::reverseTarnVosk283FishEyeModule(once, twice);
    const std::vector<LensValues> a = Read(text), b = Read(twice);
    ASSERT_EQ(b.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(a[i].cx, b[i].cx, 2e-3);
      EXPECT_NEAR(a[i].cy, b[i].cy, 2e-3);
      EXPECT_NEAR(a[i].r, b[i].r, 2e-3);
      ExpectSameRotation(a[i], b[i], 1e-4);
    }
    Offset oa, ob;
    oa.setOffset(text);
    ob.setOffset(twice);
    std::vector<cv::Vec3f> ta, tb;
    oa.getTs(ta);
    ob.getTs(tb);
    // Stops the test on differing counts, so the loop below cannot index past the end of tb.
    ASSERT_EQ(ta.size(), tb.size());
    for (size_t i = 0; i < ta.size(); ++i) EXPECT_LT(cv::norm(ta[i] - tb[i]), 1e-5);
  }
  // Centres of a legacy pair move into the other half.
  const std::vector<LensValues> l = Read(DefaultOffset::kLegacy);
  OffsetConvert::reverseTarnVosk283FishEyeModule(DefaultOffset::kLegacy, once);
  const std::vector<LensValues> m = Read(once);
  EXPECT_NEAR(m[0].cx, 1520, 1e-3);
  EXPECT_NEAR(m[1].cx, 4560, 1e-3);

  // Second lens translation seen from the other lens.
  const std::string v2t =
      "2_1478_1520_1520_0_0_180_1_2_3_1_-0.15_0.27_-0.11_6080_3040_41_1478_4560_1520_0_0_0_0.5_0.25_-0.125_1_-0.15_"
      "0.27_-0.11_6080_3040_41_134144";
  OffsetConvert::reverseTarnVosk283FishEyeModule(v2t, once);
  Offset o;
  o.setOffset(once);
  std::vector<cv::Vec3f> ts;
  o.getTs(ts);
  // The first translation stays in slot 0 and does not travel with its lens. Only the second one
  // is re-expressed, which here flips the sign of its y.
  EXPECT_LT(cv::norm(ts[0] - cv::Vec3f(1, 2, 3)), 1e-5);
  EXPECT_LT(cv::norm(ts[1] - cv::Vec3f(0.5f, -0.25f, -0.125f)), 1e-5);

  OffsetConvert::reverseTarnVosk283FishEyeModule(kWide, once);
  EXPECT_EQ(once, kWide);
}

}  // namespace
}  // namespace zor
