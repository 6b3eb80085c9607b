/*
 * Turns a "_"-separated offset string into camera parameters for each lens. The last field and the
 * lens count select a layout, whose exact field count is checked before any lens is read. Each
 * lens is then filled into a working vector, with focal length and distortion taken from the lens
 * table, from the text's radius and coefficients, or directly from the text, and is range-checked
 * against the values as written. Only when every lens has passed does the caller's vector change,
 * after which two-lens frames of the newer layouts are divided between their lenses.
 */
#include "offset_parser.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "lens_limits.h"
#include "offset_text.h"

namespace ZorvalenLens {
namespace {

using zor::offset_text::ReadDouble;
using zor::offset_text::ReadInt;

constexpr double kDeg = 57.29577951308232;

class Fields {
 public:
  explicit Fields(const std::string& text) : f_(zor::offset_text::Split(text, '_')) {
    // The size test keeps at least one field, so reading the first and the last field is valid
    // even for a string of just "_".
    if (f_.size() > 1 && f_.back().empty()) f_.pop_back();  // a closing "_" adds no field
  }
  int64_t count() const { return static_cast<int64_t>(f_.size()); }
  int Int(int64_t k) const { return ReadInt(f_[k]); }
  double Real(int64_t k) const { return ReadDouble(f_[k]); }

 private:
  std::vector<std::string> f_;
};

enum class Layout { kLegacyShort, kLegacy12, kLegacy9, kV2, kV3 };

void SetAngles(CameraParams& p, const Fields& f, int64_t first) {
  p.rotation = RotationFromAngles(f.Real(first), f.Real(first + 1), f.Real(first + 2));
}

// Focal length and coefficients of a lens whose shape is its table row.
void FromTable(CameraParams& p, double radius) {
  LensPoly t;
  getLensDistortPoly(t, p.lens_type);
  const double* a = t.a;
  p.distort_coeffs.resize(4);
  // The table polynomial is in degrees. Factoring out a[1] and putting radians in place of degrees
  // multiplies each further coefficient by one more power of kDeg; the two long constants are its
  // square and cube.
  p.distort_coeffs << 1, a[2] * kDeg / a[1], a[3] * 3282.806350011744 / a[1], a[4] * 188090.94881441945 / a[1];
  const double h = getLensFov(p.lens_type) * 0.5;
  // Chosen so that half the field of view lands exactly on the image circle: the focal length
  // times the radian polynomial at that angle equals radius.
  p.fx = p.fy = a[1] * radius * 180.0 / (M_PI * ((((a[4] * h + a[3]) * h + a[2]) * h + a[1]) * h));
}

namespace limits = zor::lens_limits;

// Every number between the count and the trailer is finite.
bool AllFinite(const Fields& f) {
  // Leaves out the first and last fields, the lens count and the trailer, which are read as
  // integers.
  for (int64_t k = 1; k + 1 < f.count(); ++k) {
    if (!limits::Finite(f.Real(k))) return false;
  }
  return true;
}

// A lens as a camera writes it: its image size in range, its centre on the
// frame, and its focal length (version 3) or image-circle radius (the other
// layouts) in range. Width and centre are the text's, before a frame is
// shared out; the frame of lenses of sizes of their own holds up to `lenses`
// of them side by side or stacked.
bool LensInRange(const CameraParams& p, int64_t width, const Eigen::Vector2d& centre, double radius, Layout layout,
                 int64_t lenses) {
  if (!limits::ImageSide(width) || !limits::ImageSide(p.height)) return false;
  // A centre may lie anywhere on the shared frame, so the limit grows with the number of lenses on
  // it.
  if (!limits::Centre(centre[0], lenses * width) || !limits::Centre(centre[1], lenses * p.height)) return false;
  if (layout == Layout::kV3) return limits::Focal(p.fx) && limits::Focal(p.fy);
  return limits::Focal(radius);
}

}  // namespace

int OffsetParser::Parse(const std::string& offset, CameraParamsVec& params) {
  if (offset.empty()) return -1;
  const Fields f(offset);
  const int trailer = f.Int(f.count() - 1);
  // The unsigned cast makes a negative trailer very large, so it is not taken for legacy; its
  // shifted value is then neither 2 nor 3 and the string is refused.
  const bool legacy = static_cast<unsigned>(trailer) <= 65535u;
  // The high half holds the layout version and the next byte the lens version: 131328 is 2 * 65536
  // + 256, so version 2 with lens version 1.
  const int version = trailer >> 16;
  if (!legacy && version != 2 && version != 3) return -1;
  const int n = f.Int(0);
  if (n == 0) return 1;

  // The field count is checked before anything is allocated.
  const int64_t count = f.count();
  // The count comes from the text and can be as large as an int holds; 64-bit arithmetic keeps
  // products such as 19 * N from overflowing.
  const int64_t N = n;
  Layout layout;
  if (legacy && (n == 1 || n == 2)) {
    // One count, six numbers per lens, then frame width, frame height and trailer. Two lenses make
    // 16 fields.
    if (count != 6 * N + 4) return 3;
    layout = Layout::kLegacyShort;
  } else if (legacy) {
    // The per-lens layouts add only the count and the trailer: three lenses make 38 fields here
    // and 29 in the nine-number form.
    if (N > 0 && count == 12 * N + 2) {
      layout = Layout::kLegacy12;
    } else if (N > 0 && count == 9 * N + 2) {
      layout = Layout::kLegacy9;
    } else {
      return -1;
    }
  } else if (version == 2) {
    if (N <= 0 || count != 16 * N + 2) return -1;
    layout = Layout::kV2;
  } else {
    if (N <= 0 || count != 19 * N + 2) return -1;
    layout = Layout::kV3;
  }

  // Values outside what a camera writes refuse the whole string.
  if (N > limits::kMaxLensCount || !AllFinite(f)) return -1;
  // With a matching lens count the work starts from the caller's values, so members a layout does
  // not set, such as the translation in the short legacy form, carry over.
  CameraParamsVec read = params.rows() == n ? params : CameraParamsVec(n);

  for (int i = 0; i < n; ++i) {
    CameraParams& p = read[i];
    double radius = 0;
    int64_t width = 0;
    Eigen::Vector2d centre;
    switch (layout) {
      case Layout::kLegacyShort: {
        const int64_t g = 1 + 6 * i;
        const int frameWidth = f.Int(6 * N + 1);
        const int w = frameWidth / n;
        // The range check gets the frame's width and centre, while p gets its own share: in a 3840
        // wide frame of two lenses, a second centre at x = 2880 is stored as 960 with width 1920.
        width = frameWidth;
        p.width = w;
        p.height = f.Int(6 * N + 2);
        // The low byte is the lens type and the byte above it the lens version, so 1300 = 5 * 256
        // + 20 gives version 5 and type 20.
        p.lens_type = trailer & 255;
        p.lens_version = trailer >> 8;
        p.camera_model = FISHEYE_POLYNOMIAL;
        centre = Eigen::Vector2d(f.Real(g + 1), f.Real(g + 2));
        p.center = Eigen::Vector2d(centre[0] - static_cast<double>(i) * w, centre[1]);
        SetAngles(p, f, g + 3);
        radius = f.Real(g);
        FromTable(p, radius);
        break;
      }
      case Layout::kLegacy12:
      case Layout::kLegacy9: {
        const bool twelve = layout == Layout::kLegacy12;
        const int64_t g = 1 + (twelve ? 12 : 9) * i;
        p.center = Eigen::Vector2d(f.Real(g + 1), f.Real(g + 2));
        SetAngles(p, f, g + 3);
        // Out-of-range widths read as 0 (no valid lens) rather than overflow.
        const double w9 = std::trunc(f.Real(g + 6));
        p.width = twelve ? f.Int(g + 6) : (std::fabs(w9) < 2147483647.0 ? static_cast<int32_t>(w9) : 0);
        p.height = f.Int(g + 7);
        p.lens_type = f.Int(g + 8);
        if (twelve) p.translation = Eigen::Vector3d(f.Real(g + 9), f.Real(g + 10), f.Real(g + 11));
        p.lens_version = trailer;
        p.camera_model = FISHEYE_POLYNOMIAL;
        radius = f.Real(g);
        FromTable(p, radius);
        break;
      }
      case Layout::kV2: {
        const int64_t g = 1 + 16 * i;
        const double r = f.Real(g);
        radius = r;
        p.center = Eigen::Vector2d(f.Real(g + 1), f.Real(g + 2));
        SetAngles(p, f, g + 3);
        p.translation = Eigen::Vector3d(f.Real(g + 6), f.Real(g + 7), f.Real(g + 8));
        // The three factors are inverse powers of kDeg. They turn coefficients for radians into
        // ones for degrees, because h is in degrees.
        const double k1 = f.Real(g + 10) * 0.017453292519943295;
        const double k2 = f.Real(g + 11) * 0.00030461741978670857;
        const double k3 = f.Real(g + 12) * 5.316576934207788e-6;
        p.width = f.Int(g + 13);
        p.height = f.Int(g + 14);
        p.lens_type = f.Int(g + 15);
        p.lens_version = (trailer >> 8) & 255;
        p.camera_model = FISHEYE_POLYNOMIAL;
        const double h = getLensFov(p.lens_type) * 0.5;
        // Solves for the focal length that puts half the field of view at radius r. With h = 90,
        // zero coefficients and r = 1000 it is 2000 / pi, about 636.6.
        p.fx = p.fy = r * 180.0 / (M_PI * h * (1 + k1 * h + k2 * h * h + k3 * h * h * h));
        p.distort_coeffs.resize(4);
        p.distort_coeffs << 1, k1 * kDeg, k2 * 3282.806350011744, k3 * 188090.94881441945;
        break;
      }
      case Layout::kV3: {
        const int64_t g = 1 + 19 * i;
        p.xi = f.Real(g);
        p.fx = f.Real(g + 1);
        p.fy = f.Real(g + 2);
        p.center = Eigen::Vector2d(f.Real(g + 3), f.Real(g + 4));
        SetAngles(p, f, g + 5);
        p.translation = Eigen::Vector3d(f.Real(g + 8), f.Real(g + 9), f.Real(g + 10));
        p.distort_coeffs.resize(5);
        for (int k = 0; k < 5; ++k) p.distort_coeffs[k] = f.Real(g + 11 + k);
        p.width = f.Int(g + 16);
        p.height = f.Int(g + 17);
        p.lens_type = f.Int(g + 18);
        p.lens_version = (trailer >> 8) & 255;
        p.camera_model = OMNI_RADTAN;
        break;
      }
    }
    if (layout != Layout::kLegacyShort) {
      width = p.width;
      centre = p.center;
    }
    const bool ownSizes = layout == Layout::kLegacy12 || layout == Layout::kLegacy9;
    if (!LensInRange(p, width, centre, radius, layout, ownSizes ? N : 1)) return -1;
  }
  params = read;
  // Follows the range check because that needs the text's own values. The width is halved before
  // the centre uses it, so 3840 and a second centre at 2880 become 1920 and 960. The short legacy
  // layout already did this inside the loop.
  if (n == 2 && (layout == Layout::kV2 || layout == Layout::kV3)) {
    for (int i = 0; i < 2; ++i) {
      CameraParams& p = params[i];
      p.width = p.width / 2;
      p.center[0] -= static_cast<double>(i) * p.width;
    }
  }
  if (params.rows() == 2 && params[0].lens_version == 5) params[0].flip = 1;
  return 0;
}

}  // namespace ZorvalenLens
