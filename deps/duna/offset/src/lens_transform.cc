/*
 * Composes position tables, rewrites them and copies pixels through them, using only the caller's
 * buffers and no state kept between calls. mapMerge folds each lookup position into the table and
 * blends four neighbours, whereas getImageNorm_nn clamps its positions and copies one whole pixel.
 * The rotations hand their angle to lens_rotation with the single-precision conversion.
 */
#include "lens_transform.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "lens_rotation.h"

namespace zor {
namespace {

// Folds v into [0, n); a result equal to n, and a non-finite v, count as 0.
inline float WrapCoord(float v, int n) {
  const float fn = static_cast<float>(n);
  if (v < 0) {
    v = fmodf(v, fn) + fn;
  } else if (v >= fn) {
    v = fmodf(v, fn);
  }
  // With n = 8, -1e-9 rounds to exactly 8 after the addition; unless reset, it would index past
  // the table's end.
  if (!(v >= 0.f && v < fn)) v = 0.f;
  return v;
}

// min(v, last), then max(0), then truncation; NaN gives 0.
inline int ClampIndex(float v, int last) {
  if (!(v > 0.f)) return 0;
  // The bound is tested in float because converting a value beyond the int range is undefined.
  if (v > static_cast<float>(last)) return last;
  return static_cast<int>(v);
}

// This list alone limits the accepted types; the copy in getImageNorm_nn works on elemSize bytes
// whatever the type.
bool SupportedPixelType(int type) {
  switch (type) {
    case CV_8UC1:
    case CV_8UC2:
    case CV_8UC3:
    case CV_16UC1:
    case CV_16UC2:
    case CV_16UC3:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Transform::rotRoll(float angle, float* m) {
  lens_rotation::Apply(lens_rotation::Axis::X, lens_rotation::SinglePrecisionRadians(angle), m);
}

void Transform::rotPitch(float angle, float* m) {
  lens_rotation::Apply(lens_rotation::Axis::Y, lens_rotation::SinglePrecisionRadians(angle), m);
}

void Transform::rotYaw(float angle, float* m) {
  lens_rotation::Apply(lens_rotation::Axis::Z, lens_rotation::SinglePrecisionRadians(angle), m);
}

void Transform::mapMerge(const float* lookup, const float* table, float* output, int width, int height,
                         int tableWidth, int tableHeight, MAPTYPE /*type*/) {
  mapMerge(lookup, table, output, width, height, tableWidth, tableHeight, 2 * width, 2 * tableWidth,
           2 * width);
}

void Transform::mapMerge(const float* lookup, const float* table, float* output, int width, int height,
                         int tableWidth, int tableHeight, int lookupStride, int tableStride,
                         int outputStride) {
  if (width <= 0 || height <= 0 || tableWidth <= 0 || tableHeight <= 0) return;
  for (int r = 0; r < height; ++r) {
    // Widening before the multiplication keeps large row offsets from overflowing int. output must
    // not overlap table, which later entries still read.
    const float* in = lookup + static_cast<size_t>(r) * lookupStride;
    float* out = output + static_cast<size_t>(r) * outputStride;
    for (int k = 0; k < width; ++k) {
      const float x = WrapCoord(in[2 * k], tableWidth);
      const float y = WrapCoord(in[2 * k + 1], tableHeight);
      const int x0 = static_cast<int>(x);
      const int y0 = static_cast<int>(y);
      const int x1 = x0 + 1 == tableWidth ? 0 : x0 + 1;
      const int y1 = y0 + 1 == tableHeight ? 0 : y0 + 1;
      // ax and ay weigh the nearer-to-origin neighbours: for tableWidth = 8 and x = 7.25, x0 = 7
      // gets 0.75 and x1 = 0 gets 0.25.
      const float ax = static_cast<float>(x0 + 1) - x;
      const float ay = static_cast<float>(y0 + 1) - y;
      const float* r0 = table + static_cast<size_t>(y0) * tableStride;
      const float* r1 = table + static_cast<size_t>(y1) * tableStride;
      const float w00 = ax * ay, w10 = (1 - ax) * ay, w01 = ax * (1 - ay), w11 = (1 - ax) * (1 - ay);
      for (int c = 0; c < 2; ++c) {
        out[2 * k + c] = w00 * r0[2 * x0 + c] + w10 * r0[2 * x1 + c] + w01 * r1[2 * x0 + c] +
                         w11 * r1[2 * x1 + c];
      }
    }
  }
}

void Transform::convertFisheye2SphereMap_57KTo4K(cv::Mat& table, int /*unused*/) {
  if (table.empty() || table.type() != CV_32FC2 || !table.isContinuous()) return;
  const int half = table.rows / 2;
  cv::parallel_for_(cv::Range(0, table.rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      cv::Vec2f* row = table.ptr<cv::Vec2f>(r);
      for (int k = 0; k < table.cols; ++k) {
        float& x = row[k][0];
        if (!(x > 0 || row[k][1] > 0)) continue;
        // x = 0.8 becomes 0.4 in the upper half and 0.9 in the lower. The rewrite is in place, so
        // run it once per table: a second pass would turn 0.4 into 0.2. With an odd row count the
        // middle row counts as lower.
        x = r < half ? x * 0.5f : static_cast<float>(static_cast<double>(x) * 0.5 + 0.5);
      }
    }
  });
}

void Transform::getImageNorm_nn(const cv::Mat& src, cv::Mat& dst, const cv::Mat& table, int threadCount) {
  // Tested before the checks below, so an unsupported source throws even when it is empty; the
  // other mismatches return with dst unchanged.
  if (!SupportedPixelType(src.type())) throw "not supported type";
  if (src.empty() || dst.empty() || table.empty() || dst.type() != src.type() ||
      table.type() != CV_32FC2) {
    return;
  }
  const float xs = static_cast<float>(table.cols) / static_cast<float>(dst.cols);
  const float ys = static_cast<float>(table.rows) / static_cast<float>(dst.rows);
  const size_t pixelBytes = src.elemSize();

  auto band = [&](int first, int last) {
    for (int i = first; i <= last; ++i) {
      const cv::Vec2f* trow = table.ptr<cv::Vec2f>(ClampIndex(static_cast<float>(i) * ys, table.rows - 1));
      uint8_t* out = dst.ptr<uint8_t>(i);
      for (int j = 0; j < dst.cols; ++j) {
        const cv::Vec2f& uv = trow[ClampIndex(static_cast<float>(j) * xs, table.cols - 1)];
        // Truncation picks the pixel: 0.5 over 102 columns gives 50.5 and so column 50.
        const int sc = ClampIndex(uv[0] * static_cast<float>(src.cols - 1), src.cols - 1);
        const int sr = ClampIndex(uv[1] * static_cast<float>(src.rows - 1), src.rows - 1);
        std::memcpy(out + j * pixelBytes, src.ptr<uint8_t>(sr) + sc * pixelBytes, pixelBytes);
      }
    }
  };

  const int n = threadCount < 1 ? 1 : threadCount;
  // Ten rows on 4 threads give k = 2 and bands 0-1, 2-3, 4-5 and 6-9, the last taking the
  // remainder. With more threads than rows k is 0, and the last thread does all rows while the
  // others get empty bands.
  const int k = dst.rows / n;
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (int t = 0; t < n; ++t) {
    const int first = t * k;
    const int last = t == n - 1 ? dst.rows - 1 : (t + 1) * k - 1;
    threads.emplace_back(band, first, last);
  }
  // band refers to locals of this call, so every thread must finish before it returns.
  for (auto& th : threads) th.join();
}

}  // namespace zor
