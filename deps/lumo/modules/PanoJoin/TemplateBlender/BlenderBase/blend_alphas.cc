// Seam alphas of the lenses on the sphere and their lens bit masks.
#include <cmath>

#include <tbb/parallel_for.h>

#include "TemplateBlenderImpl.h"
#include "lens_transform.h"

namespace zor {
namespace stitcher {

namespace {

// As z values these bound a cap within 10 degrees of straight down and a band within 42 degrees of
// the horizon.
constexpr float kBottomCapZ = -0.98480773f;  // cos 170
constexpr float kEquatorBandZ = 0.66913062f;  // cos 48

bool inSet(int t, std::initializer_list<int> set) {
  for (int v : set) {
    if (v == t) return true;
  }
  return false;
}

// What every alpha pass shares: half angles, lens axes, the optional rotation and stand-up frame.
struct AlphaFrame {
  // Half widths of the seam in degrees, at and above the horizon and straight down.
  float half = 0, bottomHalf = 0;
  double d = 0;
  cv::Vec3f axis1, axis2;
  bool rotate = false;
  cv::Matx33f r;
  bool standUp = false;
  cv::Matx33f s;

  cv::Vec3f direction(const cv::Vec3f& p0) const {
    cv::Vec3f p = p0;
    // The sensor rotation goes first and the stand-up roll second; matrix products do not commute,
    // so the order matters.
    if (rotate) p = r * p;
    if (standUp) p = s * p;
    return p;
  }
  // Longitude sector in degrees.
  float sector(const cv::Vec3f& p) const {
    const float deg = std::atan2(p[1], p[0]) * 180.f;
    // atan2 goes down to -180 degrees, so 360 is added to keep the operand of fmod from going
    // negative. With d = 180, a direction at 90 degrees gives 630 and so sector 270.
    return static_cast<float>(std::fmod(d + (deg / M_PI + 360.0), 360.0));
  }
};

float degreesOf(float radians) { return static_cast<float>(static_cast<double>(radians * 180.f) / M_PI); }

// Ramp of the angle from the axis with half angle u; false where it has no value.
bool ramp(float theta, float u, float& out) {
  // Written as a negation so that NaN is turned away too; acos yields NaN when rounding lifts a
  // dot product above 1.
  if (!(theta >= 0.f) || theta > u + 90.f) return false;
  out = theta <= 90.f - u ? 1.f : 1.f - (theta - (90.f - u)) / (u + u);
  return true;
}

}  // namespace

bool TemplateBlenderImpl::needSmallerBlendAngleBottom() {
  if (droneFlag) return false;
  const int t = lensTypes.empty() ? 0 : lensTypes[0];
  if (inSet(t, {13, 17, 19, 24, 27, 29, 33, 38, 39, 40, 41, 42, 43, 44, 52, 59, 64, 71, 77, 78, 79, 86, 87})) {
    return true;
  }
  if (t == 16 || t == 62) {
    // Makes the seam taper to a hard edge straight down for these two types.
    bottomBlendAngle = 0.f;
    return true;
  }
  return false;
}

static AlphaFrame makeFrame(TemplateBlenderImpl& b, const cv::Mat& rotation, float blendAngle, int lens,
                            bool bottomRule) {
  AlphaFrame f;
  f.half = blendAngle / 2.f;
  // A lasting change to the blender, not just to this frame: with a blend angle of 10 the cap is
  // 5, so the default 2 stays, while a blend angle of 2 lowers it to 1.
  b.bottomBlendAngle = std::min(b.bottomBlendAngle, f.half);
  f.bottomHalf = f.half;
  // The test has to run before bottomBlendAngle is read, since it may set it to 0. With the
  // default 2 the half width straight down is 1 degree.
  if (bottomRule && b.needSmallerBlendAngleBottom()) f.bottomHalf = b.bottomBlendAngle / 2.f;
  const int n = b.lensCount;
  double e = 0;
  if (n >= 2) {
    // Each axis stands 90 degrees from one edge of the lens's sector. Two lenses give e = 0 and
    // one shared axis; for lens 1 of three, d = 120 and e = 30 put the axes at 150 and 90 degrees.
    f.d = lens * (360.0 / n);
    e = (180.0 - 360.0 / n) / 2.0;
  } else if (n == 1) {
    f.d = 180.0;
  }
  auto axis = [](double angle) {
    cv::Matx33f m = cv::Matx33f::eye();
    Transform::rotYaw(static_cast<float>(angle), m.val);
    return cv::Vec3f(-m(0, 0), -m(0, 1), -m(0, 2));
  };
  f.axis1 = axis(f.d + e);
  f.axis2 = axis(f.d - e);
  if (!rotation.empty()) {
    f.rotate = true;
    cv::Mat r32;
    rotation.convertTo(r32, CV_32F);
    // Matx reads nine consecutive floats, so a matrix with gaps between its rows is cloned first;
    // the clone lives until the end of this statement.
    f.r = cv::Matx33f(r32.isContinuous() ? r32.ptr<float>() : r32.clone().ptr<float>());
  }
  if (b.TARNVOStandUpFlag) {
    f.standUp = true;
    f.s = cv::Matx33f::eye();
    Transform::rotRoll(90.f, f.s.val);
  }
  return f;
}

// Replaces the first and last rows by their neighbours, so it must follow the loop that fills
// those neighbours.
static void copyPoleRows(cv::Mat& alpha, int rows) {
  if (rows < 2) return;
  alpha.row(1).copyTo(alpha.row(0));
  alpha.row(rows - 2).copyTo(alpha.row(rows - 1));
}

// Pixels for which the ramp has no value are not written. The caller therefore passes a zeroed
// alpha, and directions beyond the seam stay 0.
void TemplateBlenderImpl::getLeftSphereAlpha(cv::Mat& alpha, const cv::Mat& rot, float angle, int lens,
                                             bool uniformAngle, bool useBottomRule) {
  const AlphaFrame f = makeFrame(*this, rot, angle, lens, useBottomRule);
  const int cols = mapWidth;
  tbb::parallel_for(0, mapHeight, [&](int y) {
    const cv::Vec3f* dirs = sphereMap.ptr<cv::Vec3f>(y);
    float* out = alpha.ptr<float>(y);
    for (int x = 0; x < cols; ++x) {
      const cv::Vec3f p = f.direction(dirs[x]);
      const float z = p[2];
      // Below the horizon the half width shrinks linearly with z: with 5 and 1 it is 3 at z = -0.5
      // and 1 at z = -1.
      const float u = (z < 0.f && !uniformAngle) ? f.half + (f.half - f.bottomHalf) * z : f.half;
      const float v = f.sector(p);
      float value;
      // Narrowing to float can round a sector just below 360 up to 360, so the upper limit is
      // included.
      if (v >= 180.f && v <= 360.f) {
        if (ramp(degreesOf(std::acos(f.axis1.dot(p))), u, value)) out[x] = value;
      } else if (v >= 0.f && v < 180.f) {
        if (ramp(degreesOf(std::acos(f.axis2.dot(p))), u, value)) out[x] = value;
      }
    }
  });
  copyPoleRows(alpha, mapHeight);
}

void TemplateBlenderImpl::getLeftSphereAlpha(cv::Mat& alpha, const cv::Mat& rot, float angle, float h,
                                             float bandAMinZ, float bandAMaxZ, float bandBMinZ, float bandBMaxZ,
                                             int lens, bool bandsOnly) {
  if (bandsOnly && bandAMinZ == bandAMaxZ && bandBMinZ == bandBMaxZ) return;
  const AlphaFrame f = makeFrame(*this, rot, angle, lens, true);
  const float P[2] = {bandAMinZ, bandBMinZ};
  const float Q[2] = {bandAMaxZ, bandBMaxZ};
  float S[2], T[2], U[2], V[2];
  auto widthAt = [&f](float z) { return z < 0.f ? f.half + (f.half - f.bottomHalf) * z : f.half; };
  for (int k = 0; k < 2; ++k) {
    // The outer tenth of a band blends between the normal width and h. For limits -0.669 and 0.669
    // the narrow part runs from about -0.535 to 0.535. When both bands start at the same z there
    // is no lower transition, so a cap starting at -1 is narrow from its bottom on.
    S[k] = bandAMinZ == bandBMinZ ? P[k] : P[k] + 0.1f * (Q[k] - P[k]);
    T[k] = Q[k] - 0.1f * (Q[k] - P[k]);
    U[k] = widthAt(P[k]);
    V[k] = widthAt(Q[k]);
  }
  const int cols = mapWidth;
  tbb::parallel_for(0, mapHeight, [&](int y) {
    const cv::Vec3f* dirs = sphereMap.ptr<cv::Vec3f>(y);
    float* out = alpha.ptr<float>(y);
    for (int x = 0; x < cols; ++x) {
      const cv::Vec3f p = f.direction(dirs[x]);
      const float z = p[2];
      if (bandsOnly && !((P[0] <= z && z <= Q[0]) || (P[1] <= z && z <= Q[1]))) continue;
      const float u = widthAt(z);
      float hs[2];
      for (int k = 0; k < 2; ++k) {
        if (T[k] < z && z < Q[k] && V[k] > h) {
          // With h = 1, a normal half width of 5 and the band above, z = 0.6 gives about 2.9
          // degrees, between 1 at the inner end and 5 at the band limit.
          hs[k] = h + (z - T[k]) * (V[k] - h) / (Q[k] - T[k]);
        } else if (P[k] < z && z < S[k] && U[k] > h) {
          hs[k] = h + (S[k] - z) * (U[k] - h) / (S[k] - P[k]);
        } else if (S[k] < z && z < T[k] && u > h) {
          hs[k] = h;
        } else {
          // An empty band always ends here, because none of the strict ranges above can hold; that
          // also keeps their divisions away from a zero width.
          hs[k] = u;
        }
      }
      const float v = f.sector(p);
      float value = 0.f;
      bool has = false;
      if (v >= 180.f && v <= 360.f) {
        has = ramp(degreesOf(std::acos(f.axis1.dot(p))), hs[0], value);
      } else if (v >= 0.f && v < 180.f) {
        has = ramp(degreesOf(std::acos(f.axis2.dot(p))), hs[1], value);
      }
      if (bandsOnly) {
        // Here 0 must be written out, since the alpha already holds the result of an earlier pass;
        // skipping the pixel would leave the old, wider seam.
        out[x] = has ? std::max(value, 0.f) : 0.f;
      } else if (has) {
        out[x] = value;
      }
    }
  });
  copyPoleRows(alpha, mapHeight);
}

void TemplateBlenderImpl::getAlpha(PANOTYPE type, float angle) {
  cv::Mat rot;
  if (lensCount == 2) getRotationFromIMUToBody(offsetString, rot);
  smallestBlendAngle = (TARNVOStandUpFlag || bulletTimeVideoFlag) ? 0.f : 1.f;
  const int k = twoAlphaFlag ? 2 : 1;
  sphereAlphas.resize(k);
  alphaIndexMaps.resize(k);
  for (int i = 0; i < k; ++i) {
    // The zeros matter: the alpha passes skip pixels outside the ramp and count on 0 being there.
    sphereAlphas[i] = cv::Mat::zeros(mapHeight * lensCount, mapWidth, CV_32FC1);
    alphaIndexMaps[i] = cv::Mat::zeros(mapHeight, mapWidth, CV_8UC1);
  }
  currentAlpha = sphereAlphas[0];
  currentAlphaIndex = alphaIndexMaps[0];
  auto viewsOf = [this](const cv::Mat& stacked) {
    leftAlpha = stacked(lensRects[0]);
    if (lensRects.size() > 1) rightAlpha = stacked(lensRects[1]);
  };
  auto complement = [this, type]() {
    // copyTo writes through the views into the stacked alpha. The panorama gives the two lenses
    // weights that add up to 1, while the side by side layouts end with the same complement in
    // both blocks.
    if (type == PANOTYPE_PANORAMA) {
      cv::Mat c = 1.0 - leftAlpha;
      c.copyTo(rightAlpha);
    } else if (lensRects.size() > 1) {
      cv::Mat c = 1.0 - leftAlpha;
      c.copyTo(rightAlpha);
      rightAlpha.copyTo(leftAlpha);
    }
  };
  auto indexOf = [this](const cv::Mat& stacked, cv::Mat& mask) {
    std::vector<cv::Mat> views;
    for (int i = 0; i < lensCount; ++i) views.push_back(stacked(lensRects[i]));
    getAlphaIndex(views, mask);
  };
  viewsOf(currentAlpha);

  const int t = lensTypes.empty() ? 0 : lensTypes[0];
  if (TARNVOStandUpFlag || inSet(t, {41, 42, 71, 77})) {
    // Both bands cover the cap within 10 degrees of straight down, so the seam there narrows to
    // smallestBlendAngle on both sides.
    getLeftSphereAlpha(leftAlpha, rot, angle, smallestBlendAngle, -1.f, kBottomCapZ, -1.f, kBottomCapZ, 1, false);
  } else {
    getLeftSphereAlpha(leftAlpha, rot, angle, 1, false, true);
  }
  const int shoe = TARNYUL2ColdShoeFlag;
  if (shoe > 0) {
    float a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    // z from -1 to -0.5 covers directions at least 30 degrees below the horizon. The half angle 0
    // passed below makes the seam a hard edge there.
    if (shoe == 1 || shoe == 3) a0 = -1.f, a1 = -0.5f;
    if (shoe == 1 || shoe == 2) b0 = -1.f, b1 = -0.5f;
    getLeftSphereAlpha(leftAlpha, rot, angle, 0.f, a0, a1, b0, b1, 1, true);
  }
  // Must follow the passes above, which edit lens 0's block only; the index map in turn needs both
  // blocks finished.
  complement();
  indexOf(currentAlpha, alphaIndexMaps[0]);

  if (twoAlphaFlag) {
    viewsOf(sphereAlphas[1]);
    // The second alpha narrows the seam around the horizon, and only in the half with sectors 0 to
    // 180, because band A is empty.
    getLeftSphereAlpha(leftAlpha, rot, angle, smallestBlendAngle, 0.f, 0.f, -kEquatorBandZ, kEquatorBandZ, 1,
                       false);
    complement();
    indexOf(sphereAlphas[1], alphaIndexMaps[1]);
    // Points leftAlpha and rightAlpha back at the first alpha, which is the current one; otherwise
    // later readers would get the second.
    viewsOf(currentAlpha);
  }
}

}  // namespace stitcher
}  // namespace zor
