// Re-expressing a lens offset string for another crop or offset version, and
// the lens-model fits those conversions use.
#pragma once

#include <string>
#include <vector>

namespace zor {

class OffsetConvert {
 public:
  // Re-targets every lens to the c x d window of an a x b image, its left
  // edge at (a - c) / 2 - g and its top at (b - d) / 2 - h, scaled to e x f.
  // out becomes a copy of in when the conversion does not apply. in and out
  // may be the same string.
  static void convertOffset(const std::string& in, std::string& out, int a, int b, int c, int d, int e, int f,
                            float g, float h);

  // Writes the offset in the legacy layout: 0, or -1 (with out a copy of in)
  // for a string that is not a valid offset.
  static int convertToOffsetV1(const std::string& in, std::string& out);
  // Writes the offset in the version 2 layout, fitting four distortion
  // coefficients per lens: 0, or -1 (with out a copy of in).
  static int convertToOffsetV2(const std::string& in, std::string& out);

  // Unified-model distortion k1, k2, k3 (then 0, 0) of a lens type for a
  // given xi, fitted to the lens type's heights; all zero without samples.
  static void getV3DistortFromLens(int lensType, float xi, std::vector<float>& coeffs);
  // Least-squares pixels per unit of the lens type's height for a lens with
  // that xi, focal length and distortion; 0 without samples.
  static double getPhysical2PixelScale(int lensType, double xi, double focal, std::vector<float> distortion);
  // Least-squares focal length in pixels of a lens type at a pixel scale;
  // 0 without samples.
  static double getV3FocusFromLens(int lensType, double xi, double scale, std::vector<float> distortion);
  // Focal factor in the lens type's height unit (returned) and distortion
  // (a3/a1, a5/a1, a7/a1, 0, 0) of a linear fit; 0 and zeros without samples.
  static double getV3DistortAndFocalFromLens(int lensType, float xi, std::vector<float>& coeffs);
};

}  // namespace zor
