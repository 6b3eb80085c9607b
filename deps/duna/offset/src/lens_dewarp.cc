/*
 * Fills a lookup table that sends viewing directions to positions in a fisheye image. The lens
 * type's polynomial is first scaled so that half the field of view falls on the circle's radius;
 * each direction is then rotated, measured as an angle from the z axis and placed around the
 * centre. Rows are filled in parallel, each written by one worker from data that is only read.
 */
#include "lens_dewarp.h"

#include <cmath>
#include <vector>

#include "lens_table.h"

namespace zor {
namespace {

struct FloatPoly {
  float p[5];
  float operator()(float t) const {
    const float t2 = t * t, t3 = t2 * t, t4 = t3 * t;
    return p[0] + p[1] * t + p[2] * t2 + p[3] * t3 + p[4] * t4;
  }
};

}  // namespace

void Dewarp::getMap(cv::Mat& output, const cv::Mat& dirs, float centerX, float centerY, float radius,
                    int lensType, int imageWidth, int imageHeight, int tableWidth, int tableHeight,
                    const cv::Mat& rotation, float fovLimit) {
  if (tableHeight < 1 || tableWidth < 1) return;
  // The caller allocates output; on a mismatch it stays untouched, and past this point the raw row
  // pointers stay in bounds.
  if (output.type() != CV_32FC2 || output.rows < tableHeight || output.cols < tableWidth ||
      dirs.type() != CV_32FC3 || dirs.rows < tableHeight || dirs.cols < tableWidth ||
      rotation.type() != CV_32FC1 || rotation.rows != 3 || rotation.cols != 3) {
    return;
  }

  std::vector<double> coeffs;
  getLensDistortPoly(coeffs, lensType);
  FloatPoly poly;
  for (int i = 0; i < 5; ++i) poly.p[i] = static_cast<float>(coeffs[i]);
  const float fov = static_cast<float>(getLensFov(lensType));
  // A polynomial of 0 at the rim gives an infinite or NaN scale, which usable catches below.
  const float scale = radius / poly(0.5f * fov);
  const float limit = fovLimit < 0 ? fov : fovLimit;
  // Without a usable scale or image size no lens pixel serves any direction.
  const bool usable = std::isfinite(scale) && imageWidth > 0 && imageHeight > 0;

  float rot[9];
  for (int i = 0; i < 9; ++i) rot[i] = rotation.at<float>(i / 3, i % 3);
  const float fw = static_cast<float>(imageWidth), fh = static_cast<float>(imageHeight);
  // Largest result, the last pixel: 0.99 for a width of 100.
  const float maxX = usable ? (fw - 1) / fw : 0.f, maxY = usable ? (fh - 1) / fh : 0.f;

  cv::parallel_for_(cv::Range(0, tableHeight), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const cv::Vec3f* in = dirs.ptr<cv::Vec3f>(r);
      cv::Vec2f* out = output.ptr<cv::Vec2f>(r);
      for (int k = 0; k < tableWidth; ++k) {
        out[k] = cv::Vec2f(0.f, 0.f);
        if (!usable) continue;
        const cv::Vec3f& v = in[k];
        float w[3];
        for (int i = 0; i < 3; ++i) w[i] = rot[3 * i] * v[0] + rot[3 * i + 1] * v[1] + rot[3 * i + 2] * v[2];
        const float len = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // Catches a zero vector and NaN before the division.
        if (!(len > 0.f)) continue;
        for (float& c : w) c /= len;
        // Rounding can leave a value just above 1 here, for which acosf returns NaN.
        const float wz = w[2] > 1.f ? 1.f : (w[2] < -1.f ? -1.f : w[2]);
        const float theta = static_cast<float>(static_cast<double>(acosf(wz) * 180.f) / M_PI);
        const float phi = atan2f(w[1], w[0]);
        // limit spans both sides of the axis: 200 admits angles up to 100 degrees.
        if (!(theta >= 0.f && theta <= limit / 2)) continue;
        const float rho = scale * poly(theta);
        float x = (rho * cosf(phi) + centerX) / fw;
        float y = (rho * sinf(phi) + centerY) / fh;
        x = x > maxX ? maxX : x;
        y = y > maxY ? maxY : y;
        out[k] = cv::Vec2f(x < 0.f ? 0.f : x, y < 0.f ? 0.f : y);
      }
    }
  });
}

}  // namespace zor
