// The fixed conversions between camera layouts, crops and lens designs.
#include <climits>
#include <cmath>

#include "lens_offset.h"
#include "lens_table.h"
#include "offset_convert.h"

namespace zor {
namespace {

// kStrip rescales a pair into a 3840 wide frame, and the two stacking families move lens 1 beside
// or below lens 0. kRadius and kTypeRadius switch the lens type and scale legacy radii, and
// kRecrop hands over to the overload that takes sizes. kRefit and kFit recompute focal lengths and
// distortion for a new lens design.
enum class Family { kStrip, kSideToStacked, kStackedToSide, kRadius, kRecrop, kTypeRadius, kRefit, kFit };

struct Conversion {
  Family family;
  double k;           // radius factor (strip: unused)
  bool wide;          // k applied in double precision
  int lensType;       // target lens type
  int recrop[6];      // family D sizes
};

// Resets c first, so a row sets just what its family uses. A type without a case returns false,
// and the caller then passes the offset through.
bool Lookup(uint32_t type, Conversion& c) {
  c = Conversion{Family::kStrip, 1, false, 0, {0, 0, 0, 0, 0, 0}};
  switch (type) {
    case 0: case 1: case 41: c.family = Family::kStrip; return true;
    case 2: case 13: case 15: case 21: case 26: case 35: case 39: c.family = Family::kSideToStacked; return true;
    case 3: case 14: case 16: case 22: case 27: case 36: case 40: c.family = Family::kStackedToSide; return true;
    // A factor with an f suffix keeps its float value inside the double k, so the cast back in
    // Scaled is exact. Rows marked wide hold a full double instead.
    case 4: c = {Family::kRadius, 1.016f, false, 17, {}}; return true;
    case 5: c = {Family::kRadius, 0.907f, false, 27, {}}; return true;
    case 6: c = {Family::kRadius, 1.025f, false, 24, {}}; return true;
    case 7: c = {Family::kRadius, 0.995f, false, 29, {}}; return true;
    case 8: c = {Family::kRadius, 0.982012093488407, true, 55, {}}; return true;
    case 23: c = {Family::kRadius, 1.0048f, false, 38, {}}; return true;
    case 24: c = {Family::kRadius, 0.90933f, false, 39, {}}; return true;
    case 25: c = {Family::kRadius, 1.034982f, false, 40, {}}; return true;
    case 28: c = {Family::kRadius, 0.980387f, false, 51, {}}; return true;
    // The six sizes go to the overload in this order. Types 10 and 12 swap the sizes of 9 and 11,
    // and so convert the other way.
    case 9: case 17: c = {Family::kRecrop, 1, false, 0, {1520, 1520, 1504, 1504, 1504, 1504}}; return true;
    case 10: case 18: c = {Family::kRecrop, 1, false, 0, {1504, 1504, 1520, 1520, 1520, 1520}}; return true;
    case 11: case 19: c = {Family::kRecrop, 1, false, 0, {3040, 3040, 2880, 2880, 2880, 2880}}; return true;
    case 12: case 20: c = {Family::kRecrop, 1, false, 0, {2880, 2880, 3040, 3040, 3040, 3040}}; return true;
    case 33: c = {Family::kTypeRadius, 0.988137332351144, true, 53, {}}; return true;
    case 34: c = {Family::kTypeRadius, 0.942633633408415, true, 54, {}}; return true;
    case 29: c = {Family::kRefit, 0.980387f, false, 42, {}}; return true;
    case 30: c = {Family::kRefit, 0.9081f, false, 52, {}}; return true;
    case 31: c = {Family::kRefit, 1.006809095165075, true, 43, {}}; return true;
    case 32: c = {Family::kRefit, 1.0051261f, false, 44, {}}; return true;
    case 37: c = {Family::kRefit, 0.9772f, false, 59, {}}; return true;
    case 45: c = {Family::kRefit, 0.980446f, false, 83, {}}; return true;
    case 38: c = {Family::kRefit, 1.009010158762571, true, 64, {}}; return true;
    case 42: c = {Family::kFit, 1, false, 77, {}}; return true;
    case 43: c = {Family::kFit, 1, false, 78, {}}; return true;
    case 44: c = {Family::kFit, 1, false, 79, {}}; return true;
    case 46: c = {Family::kFit, 1, false, 86, {}}; return true;
    case 47: c = {Family::kFit, 1, false, 87, {}}; return true;
  }
  return false;
}

float Scaled(float r, const Conversion& c) {
  // The two branches can differ in the last bit: one multiplies in double and rounds once at the
  // end, the other rounds the factor to float first.
  return c.wide ? static_cast<float>(static_cast<double>(r) * c.k) : r * static_cast<float>(c.k);
}

void ScaleRadii(Offset& model, const Conversion& c) {
  std::vector<float> cx, cy, r;
  model.getCircle(cx, cy, r);
  for (float& v : r) v = Scaled(v, c);
  model.setCircle(cx, cy, r);
}

bool KnownFieldsOfView(const std::vector<Lens::LENSTYPE>& types) {
  for (Lens::LENSTYPE t : types) {
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // values.
    if (!(getLensFov(t) > 0)) return false;
  }
  return true;
}

// Families F and G on a version 3 model; false when a lens type has no
// field of view to measure the pixel scale with.
bool RefitUnified(Offset& model, uint32_t type, const Conversion& c) {
  int n = 0;
  model.getCircleNum(n);
  std::vector<float> cx, cy, fx, fy, xi;
  model.getCircle(cx, cy, fx, fy, xi);
  std::vector<std::vector<float>> D;
  model.getDistortion(D);
  std::vector<Lens::LENSTYPE> L;
  model.getLensType(L);
  // Every check that can fail comes before the first setter, so a false return leaves the model as
  // it was.
  if (static_cast<int>(L.size()) < n || !KnownFieldsOfView(L)) return false;
  const int target = c.lensType;
  std::vector<float> fitted;
  double focalFactor = 0;
  for (int i = 0; i < n; ++i) {
    // The scale describes the old lens, so it has to be measured before xi, the focal lengths and
    // the distortion of this lens are overwritten below. Unequal focal lengths enter as their
    // geometric mean: 400 and 900 count as 600.
    const double scale = OffsetConvert::getPhysical2PixelScale(L[i], xi[i], sqrtf(fx[i] * fy[i]), D[i]);
    if (c.family == Family::kFit) {
      // The fit depends on the target and xi alone, so lens 1 reuses lens 0's result when their xi
      // agree. Comparing with lens 0 is enough because convertOffset admits at most two lenses to
      // this family; with a third, fitted could hold lens 1's values.
      if (i == 0 || std::fabs(static_cast<double>(xi[i] - xi[0])) > 1e-8) {
        focalFactor = OffsetConvert::getV3DistortAndFocalFromLens(target, xi[i], fitted);
      }
      fx[i] = fy[i] = static_cast<float>(scale * focalFactor);
    } else if (type == 38) {
      // Type 38 uses fixed coefficients and a fixed xi instead of a fit at the lens's own xi. The
      // xi passed to the focus call and the one stored agree to float precision.
      fitted = {0.265121f, -0.51714f, -0.666073f, 0.f, 0.f};
      const float f = static_cast<float>(OffsetConvert::getV3FocusFromLens(64, 1.996109962463379, scale, fitted));
      xi[i] = 1.99611f;
      fx[i] = fy[i] = f;
    } else {
      // The distortion comes first because the focal length is solved for these coefficients.
      OffsetConvert::getV3DistortFromLens(target, xi[i], fitted);
      fx[i] = fy[i] = static_cast<float>(OffsetConvert::getV3FocusFromLens(target, xi[i], scale, fitted));
    }
    D[i] = fitted;
  }
  model.setDistortion(D);
  model.setCircle(cx, cy, fx, fy, xi);
  model.setLensType(std::vector<Lens::LENSTYPE>(n, static_cast<Lens::LENSTYPE>(target)));
  return true;
}

}  // namespace

void OffsetConvert::convertOffset(const std::string& in, std::string& out, STEREOCONVERTTYPE type) {
  // The copy lets in and out be the same string, as in the recursive call for version 2 below, and
  // keeps the original for the fallbacks.
  const std::string input = in;
  Conversion c;
  if (!Lookup(type, c)) {
    out = input;
    return;
  }
  // Handled before parsing, since the other overload takes the string itself.
  if (c.family == Family::kRecrop) {
    const int* s = c.recrop;
    convertOffset(input, out, s[0], s[1], s[2], s[3], s[4], s[5], 0.f, 0.f);
    return;
  }
  Offset model;
  model.setOffset(input);
  int n = 0;
  model.getCircleNum(n);
  const int v = model.getOffsetVersion();
  const bool pair = n == 2;
  bool accepted = false;
  switch (c.family) {
    case Family::kStrip:
      accepted = pair && (v == 0 || (type == 41 && (v == 2 || v == 3)));
      break;
    case Family::kRadius:
      accepted = pair && v == 0;
      break;
    case Family::kFit:
      accepted = (n == 1 || n == 2) && v == 3;
      break;
    case Family::kRefit:
      accepted = pair && (v == 0 || v == 2 || v == 3);
      break;
    // The stacking families and kTypeRadius take a pair of any version.
    default:
      accepted = pair;
      break;
  }
  // A model the family does not take is passed through unchanged; with no return value, the caller
  // sees this only as equal text.
  if (!accepted) {
    out = input;
    return;
  }

  std::vector<int> W, H;
  model.getSize(W, H);
  const auto toTarget = std::vector<Lens::LENSTYPE>(n, static_cast<Lens::LENSTYPE>(c.lensType));
  switch (c.family) {
    case Family::kStrip: {
      // Type 1 reverses type 0. From a height of 1920, type 0 keeps the scale at 1 and moves cy
      // from 960 to 80.5 in a 960 high frame; type 1 then scales by 960 / 960 and moves 80.5 back
      // to 960. Lens 0's height sets the scale for both lenses.
      const float s = (type == 1 ? 960.f : 1920.f) / static_cast<float>(H[0]);
      const float shift = type == 0 ? -879.5f : type == 1 ? 879.5f : -960.f;
      std::vector<float> cx, cy, r, fx, fy, xi;
      const bool unified = type == 41 && v == 3;
      if (unified) {
        model.getCircle(cx, cy, fx, fy, xi);
      } else {
        model.getCircle(cx, cy, r);
      }
      for (int i = 0; i < 2; ++i) {
        cx[i] *= s;
        cy[i] *= s;
        if (unified) {
          fx[i] *= s;
          fy[i] *= s;
        } else {
          r[i] *= s;
        }
        // The shift is in output pixels, so it has to follow the scaling.
        cy[i] += shift;
      }
      const int h = type == 1 ? 1920 : 960;
      model.setSize({3840, 3840}, {h, h});
      if (unified) {
        model.setCircle(cx, cy, fx, fy, xi);
      } else {
        model.setCircle(cx, cy, r);
      }
      break;
    }
    case Family::kSideToStacked:
    case Family::kStackedToSide: {
      // A doubled side that no longer fits an int cannot be written back.
      const std::vector<int>& doubled = c.family == Family::kSideToStacked ? H : W;
      for (int i = 0; i < 2; ++i) {
        if (i >= static_cast<int>(doubled.size()) || doubled[i] > INT_MAX / 2 || doubled[i] < INT_MIN / 2) {
          out = input;
          return;
        }
      }
      std::vector<float> cx, cy, r;
      model.getCircle(cx, cy, r);
      if (c.family == Family::kSideToStacked) {
        // Lens 1 moves before the sizes change, as the old width and height are needed. In a
        // 6080x3040 frame a centre of (4560, 1520) becomes (1520, 4560), and the frame becomes
        // 3040x6080.
        cx[1] = static_cast<float>(cx[1] - W[1] / 2.0);
        cy[1] += static_cast<float>(H[1]);
        for (int i = 0; i < 2; ++i) {
          W[i] /= 2;
          H[i] *= 2;
        }
      } else {
        // Here the sizes change first, so lens 1 moves by the new half width and new height. This
        // exactly undoes the other direction: (1520, 4560) in 3040x6080 returns to (4560, 1520).
        for (int i = 0; i < 2; ++i) {
          W[i] *= 2;
          H[i] /= 2;
        }
        cx[1] = static_cast<float>(cx[1] + W[1] / 2.0);
        cy[1] -= static_cast<float>(H[1]);
      }
      model.setSize(W, H);
      model.setCircle(cx, cy, r);
      break;
    }
    case Family::kRadius:
      ScaleRadii(model, c);
      model.setLensType(toTarget);
      break;
    case Family::kTypeRadius:
      // Other versions only have their lens type replaced; their circles stay as they are.
      if (v == 0) ScaleRadii(model, c);
      model.setLensType(toTarget);
      break;
    case Family::kRefit:
      // Version 2 takes a detour: down to the legacy layout, through this same conversion, and
      // back up. If either layout change fails, the caller gets the input back.
      if (v == 2) {
        std::string legacy;
        if (convertToOffsetV1(input, legacy) != 0) {
          out = input;
          return;
        }
        convertOffset(legacy, legacy, type);
        if (convertToOffsetV2(legacy, out) != 0) out = input;
        return;
      }
      // The table's factor k is used on legacy radii only; version 3 works out its focal lengths
      // from the lens design.
      if (v == 0) {
        ScaleRadii(model, c);
        model.setLensType(toTarget);
      } else if (!RefitUnified(model, type, c)) {
        out = input;
        return;
      }
      break;
    case Family::kFit:
      if (!RefitUnified(model, type, c)) {
        out = input;
        return;
      }
      break;
    case Family::kRecrop:
      break;
  }
  std::string written;
  // A model that cannot be written also falls back to the input.
  out = model.getOffset(written) ? written : input;
}

}  // namespace zor
