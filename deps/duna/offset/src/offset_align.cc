// Offsets turned by quarter turns, lenses exchanged, and the lens
// orientation matrix with its Euler decomposition.
#include <cmath>
#include <utility>

#include "lens_offset.h"
#include "offset_convert.h"

namespace zor {
namespace {

// Row-major storage: m[3 * r + c] is row r, column c. Nine adjacent floats let r.m go straight to
// the float* parameters of the rotation functions.
struct Mat3 {
  float m[9];
};

Mat3 Identity() { return Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

Mat3 Mul(const Mat3& a, const Mat3& b) {
  Mat3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
  }
  return r;
}

Mat3 Transposed(const Mat3& a) {
  Mat3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[3 * i + j] = a.m[3 * j + i];
  }
  return r;
}

// Rz(degrees) transposed: the turn of an image by that angle.
Mat3 Turn(float degrees) {
  Mat3 r = Identity();
  Offset::rotYaw(degrees, r.m);
  return Transposed(r);
}

Mat3 LensRotation(float roll, float pitch, float yaw) {
  Mat3 r;
  OffsetConvert::eulerToLensRotation(roll, pitch, yaw, r.m);
  return r;
}

// The cast cuts toward zero, so 90.9 passes as 90 and -0.5 as 0, while -180 and 270 are refused. k
// only chooses between the upright and the quarter-turn layout; callers build the matrices from
// the uncut angle.
bool Accepted(float angle, int& k) {
  k = static_cast<int>(angle);
  return k == 0 || k == 90 || k == 180 || k == -90;
}

}  // namespace

void OffsetConvert::eulerToLensRotation(float roll, float pitch, float yaw, float* R) {
  Mat3 r = Identity();
  // Each call multiplies onto the right of r, so the order of these three lines is the order of
  // the factors. lensRotationToEuler depends on that order and takes the added 90 off again.
  Offset::rotPitch(pitch + 90.f, r.m);
  Offset::rotYaw(yaw, r.m);
  Offset::rotRoll(roll, r.m);
  for (int i = 0; i < 9; ++i) R[i] = r.m[i];
}

void OffsetConvert::lensRotationToEuler(const float* R, float& roll, float& pitch, float& yaw) {
  const float kPi = 3.1415927f;
  auto m = [R](int r, int c) { return R[3 * r + c]; };
  // For p = pitch + 90 the first column of R is (cos p cos yaw, sin yaw, -sin p cos yaw), so a is
  // -p when cos yaw is positive, and n is |cos yaw|.
  float a = atan2f(m(2, 0), m(0, 0));
  const float n = sqrtf(m(1, 1) * m(1, 1) + m(1, 2) * m(1, 2));
  float b;
  // A positive a would mean a negative p. Taking half a turn off a and using a negative cosine for
  // yaw describes the same rotation with p in [0, 180): a = 90 degrees becomes -90, which gives p
  // = 90 and pitch = 0.
  if (a > 0) {
    a -= kPi;
    b = atan2f(-m(1, 0), -n);
  } else {
    b = atan2f(-m(1, 0), n);
  }
  // Undoes the pitch on the second and third columns, which leaves the sine and cosine of the
  // roll. It must use the adjusted a, or roll would not match the pitch chosen above.
  const float g = atan2f(sinf(a) * m(0, 1) - cosf(a) * m(2, 1), cosf(a) * m(2, 2) - sinf(a) * m(0, 2));
  pitch = a * -180.f / kPi - 90.f;
  yaw = b * -180.f / kPi;
  roll = g * -180.f / kPi;
}

void OffsetConvert::alignOffsetForNuvrelFishEye(const std::string& in, std::string& out, float angle, int exchange) {
  const std::string input = in;
  int k;
  if (!Accepted(angle, k)) {
    out = input;
    return;
  }
  Offset model;
  model.setOffset(input);
  std::vector<float> roll, pitch, yaw, cx, cy, r;
  std::vector<int> W, H;
  model.getEuler(roll, pitch, yaw);
  model.getCircle(cx, cy, r);
  model.getSize(W, H);
  if (r.size() != 2 || roll.size() != 2 || W.size() != 2 || H.size() != 2) {
    out = input;
    return;
  }
  const bool upright = k == 0 || k == 180;
  for (int i = 0; i < 2; ++i) {
    Mat3 R = LensRotation(roll[i], pitch[i], yaw[i]);
    if (exchange) {
      // Half turns in yaw and pitch combine to one about X: diag(-1, -1, 1) times diag(-1, 1, -1)
      // is diag(1, -1, -1). They act on the lens side of R, before the image turn is multiplied on
      // the left.
      Offset::rotYaw(180.f, R.m);
      Offset::rotPitch(180.f, R.m);
    }
    // The second lens takes the opposite angle, matching the opposite signs of s in its centre
    // formula below; the two have to change together.
    R = Mul(Turn(i == 0 ? angle : -angle), R);
    lensRotationToEuler(R.m, roll[i], pitch[i], yaw[i]);
  }
  const Mat3 T = Turn(angle);
  const float c = T.m[0], s = T.m[1];
  // W is the width of the whole frame, so one lens has W / 2 of it and the middle of the left half
  // lies at W / 4.
  const float w0h = static_cast<float>(W[0] / 2), w0q = static_cast<float>(W[0] / 4);
  const float w1q = static_cast<float>(W[1] / 4), h0h = static_cast<float>(H[0] / 2);
  const float h1h = static_cast<float>(H[1] / 2);

  // The centre is measured from the middle of its half, turned, and put back at the middle of the
  // turned half. For W = 3840, H = 1920 and 90 degrees, (970, 960) has offset (10, 0), which turns
  // to (0, -10) and lands at (960, 950).
  float dx = cx[0] - w0q, dy = cy[0] - h0h;
  float x = c * dx + s * dy, y = -s * dx + c * dy;
  cx[0] = x + (upright ? w0q : h0h);
  cy[0] = y + (upright ? h0h : w0q);

  dx = cx[1] - w0h - w1q;
  dy = cy[1] - h1h;
  x = c * dx - s * dy;
  y = s * dx + c * dy;
  cx[1] = x + (upright ? w1q + w0h : h1h + static_cast<float>(H[0]));
  cy[1] = y + (upright ? h1h : w1q);

  std::vector<int> newW = W, newH = H;
  if (upright) {
    newW = {2 * (W[0] / 2), 2 * (W[1] / 2)};
  } else {
    // After a quarter turn each half is H wide and W / 2 high, so 3840 x 1080 becomes 2160 x 1920.
    newW = {2 * H[0], 2 * H[1]};
    newH = {W[0] / 2, W[1] / 2};
  }
  if (exchange) {
    // The shifts come before the swap because they use the old indices: lens 1 loses the width of
    // the half to its left, lens 0 gains the width of the other half, and then entry 0 becomes the
    // left lens again.
    cx[1] -= upright ? w0h : static_cast<float>(H[0]);
    cx[0] += upright ? static_cast<float>(W[1] / 2) : static_cast<float>(H[1]);
    for (auto* v : {&pitch, &yaw, &roll, &cx, &cy, &r}) std::swap((*v)[0], (*v)[1]);
  }
  model.setSize(newW, newH);
  model.setCircle(cx, cy, r);
  model.setEuler(roll, pitch, yaw);
  std::string written;
  out = model.getOffset(written) ? written : input;
}

void OffsetConvert::alignOffsetForWideAngle(const std::string& in, std::string& out, float angle, int setVersion5,
                                            int turnLens) {
  const std::string input = in;
  int k;
  if (!Accepted(angle, k)) {
    out = input;
    return;
  }
  Offset model;
  model.setOffset(input);
  std::vector<float> roll, pitch, yaw, cx, cy, r;
  std::vector<int> W, H;
  model.getEuler(roll, pitch, yaw);
  model.getCircle(cx, cy, r);
  model.getSize(W, H);
  if (r.size() != 1 || roll.size() != 1 || W.size() != 1 || H.size() != 1) {
    out = input;
    return;
  }
  const Mat3 T = Turn(angle);
  // Without turnLens the stored angles stay as read, and only the centre and the size follow the
  // image.
  if (turnLens) {
    const Mat3 R = Mul(T, LensRotation(roll[0], pitch[0], yaw[0]));
    lensRotationToEuler(R.m, roll[0], pitch[0], yaw[0]);
    model.setEuler(roll, pitch, yaw);
  }
  // Taken before W and H are swapped below. A 4000 x 3000 image with centre (2010, 1500) turned by
  // 90 degrees becomes 3000 x 4000 with centre (1500, 1990).
  const int wh = W[0] / 2, hh = H[0] / 2;
  const float dx = cx[0] - static_cast<float>(wh), dy = cy[0] - static_cast<float>(hh);
  const float x = T.m[0] * dx + T.m[1] * dy, y = T.m[3] * dx + T.m[4] * dy;
  if (k == 0 || k == 180) {
    cx[0] = x + static_cast<float>(wh);
    cy[0] = y + static_cast<float>(hh);
  } else {
    cx[0] = x + static_cast<float>(hh);
    cy[0] = y + static_cast<float>(wh);
    std::swap(W[0], H[0]);
  }
  if (setVersion5) model.setVersion(static_cast<Lens::LENSVER>(5));
  model.setSize(W, H);
  model.setCircle(cx, cy, r);
  std::string written;
  out = model.getOffset(written) ? written : input;
}

void OffsetConvert::reverseTarnVosk283FishEyeModule(const std::string& in, std::string& out) {
  const std::string input = in;
  Offset M;
  M.setOffset(input);
  const int v = M.getOffsetVersion();
  std::vector<float> roll, pitch, yaw;
  M.getEuler(roll, pitch, yaw);
  std::vector<int> W, H;
  M.getSize(W, H);
  if (roll.size() != 2 || pitch.size() != 2 || yaw.size() != 2 || W.size() != 2 || H.size() != 2) {
    out = input;
    return;
  }
  std::vector<Lens::LENSTYPE> types;
  M.getLensType(types);
  Lens::LENSVER lensVersion;
  M.getVersion(lensVersion);

  Mat3 A = Identity();
  Offset::rotPitch(180.f, A.m);
  Mat3 B = LensRotation(roll[0], pitch[0], yaw[0]);
  Offset::rotYaw(180.f, B.m);
  const Mat3 C = LensRotation(roll[1], pitch[1], yaw[1]);
  // B already carries the half turn in yaw, so D relates lens 1 to the yawed lens 0. As a rotation
  // its inverse is its transpose, which the translation below uses.
  const Mat3 D = Mul(C, Transposed(B));
  Mat3 Z = Identity();
  Offset::rotYaw(180.f, Z.m);
  const Mat3 E = Mul(Mul(C, A), Transposed(Z));
  const Mat3 F = Mul(B, A);
  std::vector<float> nroll(2), npitch(2), nyaw(2);
  lensRotationToEuler(E.m, nroll[0], npitch[0], nyaw[0]);
  lensRotationToEuler(F.m, nroll[1], npitch[1], nyaw[1]);

  Offset N;
  N.setOffsetVersion(v);
  N.setLensType(types);
  N.setVersion(lensVersion);
  N.setEuler(nroll, npitch, nyaw);
  const float half0 = static_cast<float>(W[0] / 2), half1 = static_cast<float>(W[1] / 2);
  if (v == 3) {
    std::vector<float> cx, cy, fx, fy, xi;
    M.getCircle(cx, cy, fx, fy, xi);
    const float cx0 = cx[0];
    // Each centre moves to the other half. With both widths 4000, {1000, 3010} becomes {1010,
    // 3000}; cx0 holds the value that this assignment overwrites.
    cx[0] = cx[1] - half0;
    cx[1] = cx0 + half1;
    for (auto* l : {&cy, &fx, &fy, &xi}) std::swap((*l)[0], (*l)[1]);
    N.setCircle(cx, cy, fx, fy, xi);
  } else {
    std::vector<float> cx, cy, r;
    M.getCircle(cx, cy, r);
    const float cx0 = cx[0];
    cx[0] = cx[1] - half0;
    cx[1] = cx0 + half1;
    std::swap(cy[0], cy[1]);
    std::swap(r[0], r[1]);
    N.setCircle(cx, cy, r);
  }
  if (v == 2 || v == 3) {
    std::vector<std::vector<float>> d;
    M.getDistortion(d);
    std::swap(d[0], d[1]);
    N.setDistortion(d);
    std::vector<cv::Vec3f> ts;
    M.getTs(ts);
    if (ts.size() == 2) {
      // The loop overwrites ts[1] one component at a time while each component needs all three old
      // ones, hence the copy. Inverting x1 = D x0 + t gives x0 = D^T x1 - D^T t, which explains
      // the sign and the walk down the columns of D.
      const cv::Vec3f t1 = ts[1];
      // -D^T t1
      for (int i = 0; i < 3; ++i) ts[1][i] = -(D.m[i] * t1[0] + D.m[3 + i] * t1[1] + D.m[6 + i] * t1[2]);
    }
    N.setTs(ts);
  }
  N.setSize({W[1], W[0]}, {H[1], H[0]});
  N.setCircleNum(2);
  std::string written;
  out = N.getOffset(written) ? written : input;
}

}  // namespace zor
