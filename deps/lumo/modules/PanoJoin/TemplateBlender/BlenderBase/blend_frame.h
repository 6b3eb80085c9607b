// Per-call frame of the blend kernels: grid positions, lens coverage, the samplers of the template
// grid, the lens images and the fisheye planes, and the parallel row loop.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

namespace zor {
namespace stitcher {
namespace blendk {

constexpr float kTwoPi = 6.2831855f;

// The four neighbours and weights of a position on a grid whose x wraps and y is clamped.
struct GridPos {
  int x0, x1, y0, y1;
  float w00, w01, w10, w11;
};

inline GridPos gridPos(float u, float v, int w, int h) {
  const float fw = static_cast<float>(w);
  if (u < 0.f) {
    u = std::fmod(u, fw) + fw;
  } else if (u >= fw) {
    u = std::fmod(u, fw);
  }
  if (!(u >= 0.f && u < fw)) u = 0.f;
  v = std::max(std::min(v, static_cast<float>(h - 1)), 0.f);
  if (!(v >= 0.f)) v = 0.f;
  GridPos g;
  g.x0 = std::min(static_cast<int>(u), w - 1);
  g.x1 = g.x0 + 1 < w ? g.x0 + 1 : 0;
  g.y0 = static_cast<int>(v);
  g.y1 = std::min(g.y0 + 1, h - 1);
  const float a = u - static_cast<float>(g.x0), b = v - static_cast<float>(g.y0);
  g.w00 = (1.f - a) * (1.f - b);
  g.w01 = a * (1.f - b);
  g.w10 = (1.f - a) * b;
  g.w11 = a * b;
  return g;
}

template <typename V>
inline V sampleGrid(const cv::Mat& m, const GridPos& g) {
  const V* r0 = m.ptr<V>(g.y0);
  const V* r1 = m.ptr<V>(g.y1);
  return g.w00 * r0[g.x0] + g.w01 * r0[g.x1] + g.w10 * r1[g.x0] + g.w11 * r1[g.x1];
}

// Vector forms spelled out per channel: the generic Vec operators cost more than the sums.
template <int CN>
inline cv::Vec<float, CN> sampleGridN(const cv::Mat& m, const GridPos& g) {
  const float* r0 = m.ptr<float>(g.y0);
  const float* r1 = m.ptr<float>(g.y1);
  const int a = g.x0 * CN, b = g.x1 * CN;
  cv::Vec<float, CN> out;
  for (int c = 0; c < CN; ++c) out[c] = g.w00 * r0[a + c] + g.w01 * r0[b + c] + g.w10 * r1[a + c] + g.w11 * r1[b + c];
  return out;
}
template <>
inline cv::Vec2f sampleGrid<cv::Vec2f>(const cv::Mat& m, const GridPos& g) {
  return sampleGridN<2>(m, g);
}
template <>
inline cv::Vec3f sampleGrid<cv::Vec3f>(const cv::Mat& m, const GridPos& g) {
  return sampleGridN<3>(m, g);
}

// OR of the lens bits at the four neighbours.
inline unsigned coverage(const cv::Mat& index, const GridPos& g) {
  const uint8_t* r0 = index.ptr<uint8_t>(g.y0);
  const uint8_t* r1 = index.ptr<uint8_t>(g.y1);
  return r0[g.x0] | r0[g.x1] | r1[g.x0] | r1[g.x1];
}

// Clamped axis of a lens-image or fisheye-plane lookup at pixel position p.
struct Axis {
  int i0, i1;
  float a;
};

inline Axis clampAxis(float p, int n) {
  p = std::max(std::min(p, static_cast<float>(n - 1)), 0.f);
  if (!(p >= 0.f)) p = 0.f;
  const int i = static_cast<int>(p);
  return {i, std::min(i + 1, n - 1), p - static_cast<float>(i)};
}

// Image at pixel position (px, py): bilinear with clamped neighbours, each channel truncated.
template <typename T, int CN>
inline void samplePixel(const cv::Mat& img, float px, float py, int* out) {
  const Axis ax = clampAxis(px, img.cols);
  const Axis ay = clampAxis(py, img.rows);
  const T* r0 = img.ptr<T>(ay.i0);
  const T* r1 = img.ptr<T>(ay.i1);
  const float w00 = (1.f - ax.a) * (1.f - ay.a), w01 = ax.a * (1.f - ay.a), w10 = (1.f - ax.a) * ay.a,
              w11 = ax.a * ay.a;
  const int a0 = ax.i0 * CN, a1 = ax.i1 * CN;
  for (int c = 0; c < CN; ++c) {
    const float v = w00 * r0[a0 + c] + w01 * r0[a1 + c] + w10 * r1[a0 + c] + w11 * r1[a1 + c];
    out[c] = cv::saturate_cast<T>(static_cast<int>(v));
  }
}

// Lens image at normalised (fx, fy).
template <typename T, int CN>
inline void sampleLens(const cv::Mat& img, float fx, float fy, int* out) {
  samplePixel<T, CN>(img, fx * static_cast<float>(img.cols), fy * static_cast<float>(img.rows), out);
}

// A float plane in lens-image geometry at normalised (fx, fy): bilinear, clamped, not truncated; 0 when empty.
inline float samplePlane(const cv::Mat& plane, float fx, float fy) {
  if (plane.empty()) return 0.f;
  const Axis ax = clampAxis(fx * static_cast<float>(plane.cols), plane.cols);
  const Axis ay = clampAxis(fy * static_cast<float>(plane.rows), plane.rows);
  const float* r0 = plane.ptr<float>(ay.i0);
  const float* r1 = plane.ptr<float>(ay.i1);
  return (1.f - ax.a) * (1.f - ay.a) * r0[ax.i0] + ax.a * (1.f - ay.a) * r0[ax.i1] +
         (1.f - ax.a) * ay.a * r1[ax.i0] + ax.a * ay.a * r1[ax.i1];
}

// Fraction of a side-by-side frame turned into the fraction of its lens's half.
inline float foldToLens(float x, bool sideBySide) {
  if (!sideBySide) return x;
  return x > 0.5f ? (x - 0.5f) * 2.f : 2.f * x;
}

// Output pixels to template positions, with the optional rotation of the viewing direction.
struct GridFrame {
  int width = 0, height = 0;  // template grid
  float sx = 0.f, sy = 0.f;
  bool rotate = false;
  float r[9] = {};
  const cv::Mat* sphere = nullptr;

  GridFrame(int w, int h, int outCols, int outRows, const cv::Mat& rotation, const cv::Mat& sphereMap)
      : width(w), height(h), sphere(&sphereMap) {
    sx = outCols > 0 ? static_cast<float>(w) / static_cast<float>(outCols) : 0.f;
    // A one-row output reads template row 0.
    sy = outRows > 1 ? (static_cast<float>(h) - 1.f) / static_cast<float>(outRows - 1) : 0.f;
    rotate = !rotation.empty() && rotation.rows == 3 && rotation.cols == 3 && !sphereMap.empty();
    if (rotate) {
      cv::Mat f;
      rotation.convertTo(f, CV_32F);
      for (int i = 0; i < 9; ++i) r[i] = f.at<float>(i / 3, i % 3);
    }
  }

  void rotated(float& u, float& v) const {
    if (!rotate) return;
    const cv::Vec3f d = sampleGrid<cv::Vec3f>(*sphere, gridPos(u, v, width, height));
    const float p0 = r[0] * d[0] + r[1] * d[1] + r[2] * d[2];
    const float p1 = r[3] * d[0] + r[4] * d[1] + r[5] * d[2];
    const float p2 = r[6] * d[0] + r[7] * d[1] + r[8] * d[2];
    const float n = std::sqrt(p0 * p0 + p1 * p1 + p2 * p2);
    const float theta = std::acos(std::max(-1.f, std::min(1.f, p2 / n)));
    const float phi = std::fmod(std::atan2(p1 / n, p0 / n) + kTwoPi, kTwoPi);
    u = static_cast<float>(width) * ((kTwoPi - phi) / kTwoPi);
    v = static_cast<float>((height - 1) * (static_cast<double>(theta) / M_PI));
  }

  void position(int x, int y, float& u, float& v) const {
    u = static_cast<float>(x) * sx;
    v = static_cast<float>(y) * sy;
    rotated(u, v);
  }
};

// Views of a stacked plane on the lens rectangles.
inline std::vector<cv::Mat> lensViews(const cv::Mat& stacked, const std::vector<cv::Rect>& rects, int n) {
  std::vector<cv::Mat> views(n);
  for (int i = 0; i < n && i < static_cast<int>(rects.size()); ++i) {
    const cv::Rect& r = rects[i];
    if (!stacked.empty() && r.x >= 0 && r.y >= 0 && r.x + r.width <= stacked.cols && r.y + r.height <= stacked.rows) {
      views[i] = stacked(r);
    }
  }
  return views;
}

// Rows 0..rows-1 on the TBB pool; a row that starts after a cancel returns at once.
inline void forRows(int rows, const std::atomic<int32_t>* cancel, const std::function<void(int)>& row) {
  if (rows <= 0) return;
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<int>(0, rows, 1),
      [&](const tbb::blocked_range<int>& range) {
        for (int y = range.begin(); y < range.end(); ++y) {
          if (cancel && cancel->load(std::memory_order_relaxed) != 0) continue;
          row(y);
        }
      },
      tbb::auto_partitioner(), context);
}

// Every output pixel with its template position and grid neighbours, rows in parallel.
template <typename T, typename F>
void forPixels(const GridFrame& frame, cv::Mat& out, const std::atomic<int32_t>* cancel, F&& pixel) {
  forRows(out.rows, cancel, [&](int y) {
    T* dst = out.ptr<T>(y);
    for (int x = 0; x < out.cols; ++x) {
      float u, v;
      frame.position(x, y, u, v);
      pixel(u, v, gridPos(u, v, frame.width, frame.height), dst + x * out.channels());
    }
  });
}

// Half-up conversion of a weighted mean (it stays in range).
template <typename T>
inline T roundHalfUp(float m) {
  return static_cast<T>(static_cast<int>(m + 0.5f));
}

}  // namespace blendk
}  // namespace stitcher
}  // namespace zor
