/*
 * Turns grid pairs into pixel coordinates and reads the input there, one channel or four at a
 * time. Execute validates the shapes and picks the layout; for each batch the chosen method has
 * Unnormalise fill a points buffer, then queues tasks that call Sample, which reads its neighbours
 * through Plane::Tap. The tasks only read the points and write separate parts of the output, so
 * they need no lock, but all of them must finish before the next batch overwrites the points. The
 * two layout methods do not repeat the shape checks and rely on Execute for them.
 */
#include "grid_sampler.h"

#include <emmintrin.h>

#include <cmath>
#include <future>

#include "thread_pool.h"

namespace teko {

namespace {

// Integer part of floor / ceil, for coordinates kept within a few pixels of the input.
inline int Floor(float v) { return int(std::floor(v)); }
inline int Ceil(float v) { return int(std::ceil(v)); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A coordinate far outside (or not a number) reads as just outside; the result is the same
// for either padding, and the integer conversions stay defined.
inline float Limit(float v, int size) {
  // For size 4 the range is -2 to 5. At both ends every neighbour lies outside the input, so the
  // taps give only zeros or only edge values.
  const float lo = -2.0f, hi = float(size) + 1.0f;
  // Written as a negation so that NaN, for which the comparison is false, also ends up at lo.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// Samples one point of one plane (lanes = 1) or one block row of four lanes.
template <int Lanes>
struct Plane {
  // w and h count pixels, not floats: with four lanes each pixel takes four consecutive floats.
  const float* data;
  int w, h;
  bool border;
  // The value(s) at (y, x) with the padding rule.
  inline __m128 Tap(int y, int x) const {
    if (x < 0 || y < 0 || x >= w || y >= h) {
      if (!border) return _mm_setzero_ps();
      x = Clamp(x, 0, w - 1);
      y = Clamp(y, 0, h - 1);
    }
    const float* p = data + (size_t(y) * size_t(w) + size_t(x)) * Lanes;
    // With one lane the value sits in lane 0 and the others are zero. The unaligned load lets
    // callers pass buffers of any float alignment.
    return Lanes == 4 ? _mm_loadu_ps(p) : _mm_set_ss(*p);
  }
};

template <int Lanes>
inline __m128 Sample(const Plane<Lanes>& plane, bool nearest, float x, float y) {
  x = Limit(x, plane.w);
  y = Limit(y, plane.h);
  // Halves go up: 1.5 reads pixel 2 and -0.5 reads pixel 0.
  if (nearest) return plane.Tap(Floor(y + 0.5f), Floor(x + 0.5f));
  const int x0 = Floor(x), x1 = Ceil(x), y0 = Floor(y), y1 = Ceil(y);
  // dx is the weight of the left column: x = 2.25 gives x0 = 2, x1 = 3 and dx = 0.75, so the left
  // pixel counts 0.75 and the right 0.25. At a whole x both columns are the same pixel and the
  // weights are 0 and 1, which still add up to 1.
  const float dx = float(x1) - x, dy = float(y1) - y;
  // The first digit is the column and the second the row: p10 lies at x1, y0.
  const __m128 p00 = plane.Tap(y0, x0), p10 = plane.Tap(y0, x1), p01 = plane.Tap(y1, x0), p11 = plane.Tap(y1, x1);
  const __m128 vdx = _mm_set1_ps(dx), vdy = _mm_set1_ps(dy);
  const __m128 rdx = _mm_set1_ps(1.0f - dx), rdy = _mm_set1_ps(1.0f - dy);
  const __m128 top = _mm_add_ps(_mm_mul_ps(vdx, p00), _mm_mul_ps(rdx, p10));
  const __m128 bottom = _mm_add_ps(_mm_mul_ps(vdx, p01), _mm_mul_ps(rdx, p11));
  return _mm_add_ps(_mm_mul_ps(vdy, top), _mm_mul_ps(rdy, bottom));
}

bool Positive(const std::vector<int32_t>& shape) {
  if (shape.size() != 4) return false;
  for (int32_t d : shape)
    if (d <= 0) return false;
  return true;
}

}  // namespace

// The two biases let one formula serve both conventions: with align_corners, -1 and +1 fall on the
// centres of the first and last pixel, otherwise on the outer edges of the input.
GridSampler::GridSampler(const InterpMode& mode, const PaddingMode& padding, const bool& align_corners)
    : interp_mode_(mode),
      padding_mode_(padding),
      size_bias_(align_corners ? 1.0f : 0.0f),
      center_bias_(align_corners ? 0.0f : 1.0f) {}

int GridSampler::Execute(const float* input, const float* grid, const std::vector<int32_t>& input_shape,
                         const std::vector<int32_t>& grid_shape, const std::vector<int32_t>& output_shape,
                         float* output, const TensorFormat& format) {
  // The shapes come from a model: check what the loops rely on before writing anything.
  if (!input || !grid || !output || !Positive(input_shape) || !Positive(grid_shape) || !Positive(output_shape))
    return -1;
  const bool packed = format == TensorFormat::kNC4HW4;
  if (input_shape[0] != grid_shape[0] || output_shape[0] != input_shape[0] || output_shape[1] != input_shape[1] ||
      grid_shape[3] != 2 || output_shape[2] != grid_shape[1])
    return -1;
  // Packed widths count floats, so an output width of 40 needs a grid width of 10.
  if (packed ? (input_shape[3] % 4 != 0 || output_shape[3] % 4 != 0 || output_shape[3] / 4 != grid_shape[2])
             : output_shape[3] != grid_shape[2])
    return -1;
  return packed ? ImplWithNC4HW4Format(input, grid, input_shape, grid_shape, output_shape, output)
                : ImplWithNCHWFormat(input, grid, input_shape, grid_shape, output_shape, output);
}

void GridSampler::Unnormalise(const float* grid, const std::vector<int32_t>& grid_shape, int n, float w, float h,
                              std::vector<float>& points) const {
  const size_t count = size_t(grid_shape[1]) * size_t(grid_shape[2]) * size_t(grid_shape[3]);
  const float* g = grid + size_t(n) * count;
  const size_t step = size_t(grid_shape[3]);
  for (size_t i = 0; i + 1 < count; i += step) {
    // For w = 4, g = -1 and +1 give 0 and 3 with align_corners, and -0.5 and 3.5 without.
    points[i] = ((g[i] + 1.0f) * (w - size_bias_) - center_bias_) * 0.5f;
    points[i + 1] = ((g[i + 1] + 1.0f) * (h - size_bias_) - center_bias_) * 0.5f;
  }
}

int GridSampler::ImplWithNCHWFormat(const float* input, const float* grid, const std::vector<int32_t>& input_shape,
                                    const std::vector<int32_t>& grid_shape, const std::vector<int32_t>& output_shape,
                                    float* output) {
  const int N = input_shape[0], C = output_shape[1], H = input_shape[2], W = input_shape[3];
  const int Hout = output_shape[2], Wout = output_shape[3];
  const size_t P = size_t(grid_shape[3]);
  std::vector<float> points(size_t(grid_shape[1]) * size_t(grid_shape[2]) * P);
  const bool nearest = interp_mode_ == InterpMode::kNearest, border = padding_mode_ != PaddingMode::kZeros;
  for (int n = 0; n < N; ++n) {
    Unnormalise(grid, grid_shape, n, float(W), float(H), points);
    // Declared after points, so the pool is destroyed first: even when get() below rethrows a
    // task's exception, the remaining tasks finish while the buffer still exists.
    ThreadPool pool(C, "grid_sampler");
    std::vector<std::future<void>> done;
    for (int c = 0; c < C; ++c) {
      // n and c are copied because c moves on while the task waits in the queue.
      done.push_back(pool.enqueue([&, n, c] {
        if (Hout <= 0 || Wout <= 0) return;
        const Plane<1> plane{input + (size_t(n) * C + size_t(c)) * size_t(H) * size_t(W), W, H, border};
        float* out = output + (size_t(n) * C + size_t(c)) * size_t(Hout) * size_t(Wout);
        for (int r = 0; r < Hout; ++r)
          for (int k = 0; k < Wout; ++k) {
            const float* pt = &points[(size_t(r) * size_t(Wout) + size_t(k)) * P];
            out[size_t(r) * size_t(Wout) + size_t(k)] = _mm_cvtss_f32(Sample(plane, nearest, pt[0], pt[1]));
          }
      }));
    }
    for (auto& f : done) f.get();
  }
  return 0;
}

int GridSampler::ImplWithNC4HW4Format(const float* input, const float* grid, const std::vector<int32_t>& input_shape,
                                      const std::vector<int32_t>& grid_shape, const std::vector<int32_t>& output_shape,
                                      float* output) {
  // The second dimension counts blocks here, and the width is divided by 4 to get pixels.
  const int N = input_shape[0], C4 = input_shape[1], H = input_shape[2], W = input_shape[3] / 4;
  const int Hout = output_shape[2], Wout = output_shape[3] / 4;
  // One item is one output row of one block.
  const int items = output_shape[1] * output_shape[2];
  const size_t P = size_t(grid_shape[3]);
  std::vector<float> points(size_t(grid_shape[1]) * size_t(grid_shape[2]) * P);
  const bool nearest = interp_mode_ == InterpMode::kNearest, border = padding_mode_ != PaddingMode::kZeros;
  for (int n = 0; n < N; ++n) {
    Unnormalise(grid, grid_shape, n, float(W), float(H), points);
    ThreadPool pool(4, "grid_sampler");
    std::vector<std::future<void>> done;
    for (int t = 0; t < 4; ++t) {
      done.push_back(pool.enqueue([&, n, t] {
        if (t >= items || output_shape[3] < 4) return;
        // Each task takes every fourth item: with 2 blocks and Hout = 3, task 1 takes items 1 and
        // 5, which are row 1 of block 0 and row 2 of block 1. No row is written by two tasks.
        for (int i = t; i < items; i += 4) {
          const int b = i / Hout, r = i % Hout;
          const Plane<4> plane{input + (size_t(n) * C4 + size_t(b)) * size_t(H) * size_t(W) * 4, W, H, border};
          float* out = output + ((size_t(n) * C4 + size_t(b)) * size_t(Hout) + size_t(r)) * size_t(Wout) * 4;
          for (int k = 0; k < Wout; ++k) {
            const float* pt = &points[(size_t(r) * size_t(Wout) + size_t(k)) * P];
            _mm_storeu_ps(out + size_t(k) * 4, Sample(plane, nearest, pt[0], pt[1]));
          }
        }
      }));
    }
    for (auto& f : done) f.get();
  }
  return 0;
}

}  // namespace teko
