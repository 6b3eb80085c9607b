/*
 * Turns camera parameters into an underscore-separated offset string. ParamsToOffset picks the
 * layout from lens 0's camera model: unified lenses are written as version 3, and fisheye lenses
 * as the legacy layout when every lens matches the table for its type, otherwise as version 2. The
 * final field is checked before a writer runs, and the text is built in a local string, so a
 * refusal leaves the caller's output untouched.
 */
#include <cmath>

#include "lens_limits.h"
#include "offset_parser.h"
#include "offset_text.h"

namespace ZorvalenLens {
namespace {

using zor::offset_text::AppendF;

constexpr double kDeg = 57.29577951308232;
constexpr double kRad = 0.017453292519943295;
constexpr double kRad2 = 0.00030461741978670857;
constexpr double kRad3 = 5.316576934207788e-6;

// Coefficient k of a lens; one the lens does not carry reads as 0.
double Coeff(const CameraParams& p, int k) { return k < p.distort_coeffs.size() ? p.distort_coeffs[k] : 0.0; }

// The table polynomial takes degrees, while the coefficients here take radians with a leading 1.
// Dividing by a1 and multiplying by powers of 180/pi brings the table to that form. The tolerance
// applies to the Euclidean distance over all four coefficients, not to each one.
bool MatchesTable(const CameraParams& p) {
  LensPoly t;
  getLensDistortPoly(t, p.lens_type);
  const double* a = t.a;
  const double table[4] = {1, a[2] * kDeg / a[1], a[3] * 3282.806350011744 / a[1], a[4] * 188090.94881441945 / a[1]};
  double d2 = 0;
  for (int k = 0; k < 4; ++k) d2 += (table[k] - Coeff(p, k)) * (table[k] - Coeff(p, k));
  return std::sqrt(d2) <= 1.5e-7;
}

// Image circle radius of a fisheye lens: fx (t + k1 t^2 + k2 t^3 + k3 t^4)
// at half the field of view.
double Radius(const CameraParams& p) {
  // h stays in degrees, so each coefficient carries its own power of kRad and the last factor
  // pi/180 converts the leading term. With zero coefficients, a 200 degree lens and fx 900 this
  // gives 100 * pi * 900 / 180 = 1570.8.
  const double h = getLensFov(p.lens_type) * 0.5;
  return ((((Coeff(p, 3) * kRad3 * h + Coeff(p, 2) * kRad2) * h + Coeff(p, 1) * kRad) * h + 1) * h * M_PI * p.fx) /
         180.0;
}

// The width of a frame of `lenses` lens images side by side, without overflow.
long long FrameWidth(const CameraParams& p, int lenses) { return static_cast<long long>(p.width) * lenses; }

void WriteV3(const CameraParamsVec& params, std::string& out) {
  const int n = static_cast<int>(params.rows());
  AppendF(&out, "%u_", static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    const CameraParams& p = params[i];
    const Eigen::Vector3d a = AnglesFromRotation(p.rotation);
    // Centres are kept per lens image, but a pair is written in one side-by-side frame. With width
    // 3040, lens 1's cx of 1500 becomes 4540 and the width field reads 6080.
    const double cx = p.center[0] + (n == 2 ? static_cast<double>(i) * p.width : 0.0);
    AppendF(&out,
            "%0.6f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_%0.8f_%0.8f_%lld_%d_%d_",
            p.xi, p.fx, p.fy, cx, p.center[1], a[0], a[1], a[2], p.translation[0], p.translation[1],
            p.translation[2], Coeff(p, 0), Coeff(p, 1), Coeff(p, 2), Coeff(p, 3), Coeff(p, 4),
            FrameWidth(p, n == 2 ? 2 : 1), p.height, p.lens_type);
  }
  // The layout number sits above bit 16 and the lens version in bits 8 and up: version 11 gives
  // 2816 + 196608 = 199424. The low byte stays 0 because the types were written per lens.
  AppendF(&out, "%d", (params[0].lens_version << 8) | 0x30000);
}

void WriteV2(const CameraParamsVec& params, std::string& out) {
  const int n = static_cast<int>(params.rows());
  AppendF(&out, "%u_", static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) {
    const CameraParams& p = params[i];
    const Eigen::Vector3d a = AnglesFromRotation(p.rotation);
    const double cx = p.center[0] + (n == 2 ? static_cast<double>(i) * p.width : 0.0);
    // The leading coefficient is written as a constant 1. In the others the powers of kRad and
    // kDeg cancel up to rounding, so they stay in radian form.
    AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.6f_%0.6f_%0.6f_%0.8f_%0.8f_%0.8f_%0.8f_%lld_%d_%d_",
            Radius(p), cx, p.center[1], a[0], a[1], a[2], p.translation[0], p.translation[1], p.translation[2],
            1.0, Coeff(p, 1) * kRad * kDeg, Coeff(p, 2) * kRad2 * 3282.806350011744,
            Coeff(p, 3) * kRad3 * 188090.94881441945, FrameWidth(p, n == 2 ? 2 : 1), p.height, p.lens_type);
  }
  AppendF(&out, "%d", (params[0].lens_version << 8) | 0x20000);
}

// This layout has no distortion fields, hence the table match demanded of every lens before it is
// chosen.
void WriteLegacy(const CameraParamsVec& params, std::string& out) {
  const int n = static_cast<int>(params.rows());
  AppendF(&out, "%u_", static_cast<unsigned>(n));
  if (n == 1 || n == 2) {
    for (int i = 0; i < n; ++i) {
      const CameraParams& p = params[i];
      const Eigen::Vector3d a = AnglesFromRotation(p.rotation);
      AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_", Radius(p),
              p.center[0] + static_cast<double>(i) * p.width, p.center[1], a[0], a[1], a[2]);
    }
    const CameraParams& p0 = params[0];
    // One or two lenses share lens 0's size, version and type. Version 12 with type 41 packs to
    // 3072 + 41 = 3113, which can be split again only while the type fits in 8 bits.
    AppendF(&out, "%lld_%d_%d", FrameWidth(p0, n), p0.height, (p0.lens_version << 8) | p0.lens_type);
    return;
  }
  // From three lenses on, each carries its own size, type and translation, centres are not
  // shifted, and the last field is the bare version.
  for (int i = 0; i < n; ++i) {
    const CameraParams& p = params[i];
    const Eigen::Vector3d a = AnglesFromRotation(p.rotation);
    AppendF(&out, "%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%0.3f_%d_%d_%d_%0.3f_%0.3f_%0.3f_", Radius(p), p.center[0],
            p.center[1], a[0], a[1], a[2], p.width, p.height, p.lens_type, p.translation[0], p.translation[1],
            p.translation[2]);
  }
  AppendF(&out, "%d", params[0].lens_version);
}

bool TrailerHolds(const CameraParamsVec& params, bool legacy) {
  return zor::lens_limits::FinalFieldHolds(params[0].lens_version, params[0].lens_type, legacy, params.rows());
}

}  // namespace

int OffsetParser::ParamsToOffset(const CameraParamsVec& params, std::string& out) {
  if (params.rows() == 0) return -1;
  std::string text;
  switch (params[0].camera_model) {
    case OMNI_RADTAN:
      if (!TrailerHolds(params, false)) return -1;
      WriteV3(params, text);
      break;
    case FISHEYE_POLYNOMIAL: {
      bool table = true;
      // A string has a single layout, so one lens off its table sends the whole set to version 2.
      for (Eigen::Index i = 0; i < params.rows(); ++i) table = table && MatchesTable(params[i]);
      if (!TrailerHolds(params, table)) return -1;
      if (table) {
        WriteLegacy(params, text);
      } else {
        WriteV2(params, text);
      }
      break;
    }
    default:
      return -1;
  }
  out = text;
  return 0;
}

}  // namespace ZorvalenLens
