// Re-expressing a lens offset string for another crop or offset version, and
// the lens-model fits those conversions use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zor {

class OffsetConvert {
 public:
  // One of 48 fixed conversions between layouts, crops and lens designs.
  enum STEREOCONVERTTYPE : uint32_t {
    STEREOCONVERT_TO_STRIP = 0,
    STEREOCONVERT_FROM_STRIP = 1,
    STEREOCONVERT_SIDE_TO_STACKED = 2,
    STEREOCONVERT_STACKED_TO_SIDE = 3,
    STEREOCONVERT_LAST = 47,
  };
  // out becomes the converted offset, or a copy of in where the conversion
  // does not apply. in and out may be the same string.
  static void convertOffset(const std::string& in, std::string& out, STEREOCONVERTTYPE type);

  // Re-targets every lens to the c x d window of an a x b image, its left
  // edge at (a - c) / 2 - g and its top at (b - d) / 2 - h, scaled to e x f.
  // out becomes a copy of in when the conversion does not apply, a side lies
  // outside lens_limits.h or a shift is not finite. in and out may be the
  // same string.
  static void convertOffset(const std::string& in, std::string& out, int a, int b, int c, int d, int e, int f,
                            float g, float h);

  // Writes the offset in the legacy layout: 0, or -1 (with out a copy of in)
  // for a result that is not a valid offset. A string that is no offset is
  // copied with 0.
  static int convertToOffsetV1(const std::string& in, std::string& out);
  // Writes the offset in the version 2 layout, fitting four distortion
  // coefficients per lens: 0, or -1 (with out a copy of in) as above. A string
  // that is no offset gives the text of a model of no lenses with 0.
  static int convertToOffsetV2(const std::string& in, std::string& out);

  // The offset of the same camera after its image turned by angle degrees
  // (0, 90, 180 or -90 after truncation; any other angle copies in), for a
  // side-by-side two-lens offset; exchange makes the lenses change places.
  static void alignOffsetForNuvrelFishEye(const std::string& in, std::string& out, float angle, int exchange);
  // The same for a one-lens offset; setVersion5 sets lens version 5, turnLens
  // also turns the lens orientation.
  static void alignOffsetForWideAngle(const std::string& in, std::string& out, float angle, int setVersion5,
                                      int turnLens);
  // The two lenses of a two-lens module exchanged, each turned half about X.
  static void reverseTarnVosk283FishEyeModule(const std::string& in, std::string& out);

  // R = Ry(pitch + 90) Rz(yaw) Rx(roll), nine row-major floats, degrees.
  static void eulerToLensRotation(float roll, float pitch, float yaw, float* R);
  // Its inverse, pitch in [-90, 90).
  static void lensRotationToEuler(const float* R, float& roll, float& pitch, float& yaw);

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
