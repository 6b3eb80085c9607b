// The ranges a camera writes into a lens offset and its window crop. A value
// outside them describes no lens: the offset (or the crop) is not used.
#pragma once

#include <cmath>
#include <cstdint>

namespace zor {
namespace lens_limits {

constexpr int kMaxLensCount = 8;
// Image sides in pixels: a 16-pixel block is the least a video codec codes;
// the widest recording (6080 x 3040) fits with more than twice the room.
constexpr int64_t kMinImageSide = 16;
constexpr int64_t kMaxImageSide = 16384;
// Focal lengths and image-circle radii in pixels: a narrow lens across the
// widest image stays far below the upper bound.
constexpr double kMinFocal = 1.0;
constexpr double kMaxFocal = 100000.0;
// Any number of an offset, stored as a float by the lens model.
constexpr double kMaxMagnitude = 3.4e38;

inline bool ImageSide(int64_t v) { return v >= kMinImageSide && v <= kMaxImageSide; }
inline bool Focal(double v) { return v >= kMinFocal && v <= kMaxFocal; }  // false for NaN
inline bool Finite(double v) { return std::fabs(v) <= kMaxMagnitude; }  // false for NaN and inf
// A lens centre lies on the image it was measured in: 0 to the side, edges included.
inline bool Centre(double v, int64_t side) { return v >= 0 && v <= static_cast<double>(side); }  // false for NaN
// A lens version or lens type packed into `bits` bits of an offset's final field.
inline bool FitsBits(int64_t v, int bits) { return v >= 0 && v < (int64_t{1} << bits); }
// Whether an offset's final field holds lens 0's lens version (8 bits; 16 in the legacy form of
// three or more lenses) and, in the one- and two-lens legacy form, its lens type (8 bits).
inline bool FinalFieldHolds(int64_t version, int64_t type, bool legacy, int64_t lenses) {
  if (legacy && lenses != 1 && lenses != 2) return FitsBits(version, 16);
  return FitsBits(version, 8) && (!legacy || FitsBits(type, 8));
}

}  // namespace lens_limits
}  // namespace zor
