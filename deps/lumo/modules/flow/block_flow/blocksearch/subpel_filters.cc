#include "subpel_filters.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>

namespace lumo {
namespace block_flow {

namespace {

inline int Avg(int a, int b) { return (a + b + 1) >> 1; }
inline unsigned char Clamp255(int v) { return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline unsigned char* RowOf(unsigned char* p, int y, int pitch) { return p + static_cast<std::ptrdiff_t>(y) * pitch; }
inline const unsigned char* RowOf(const unsigned char* p, int y, int pitch) {
  return p + static_cast<std::ptrdiff_t>(y) * pitch;
}

// Runs f(y) for the rows 0 .. H-1 as parallel tasks; rows are written independently.
template <typename F>
void ForRows(int H, const F& f) {
  if (H <= 0) return;
  tbb::parallel_for(tbb::blocked_range<int>(0, H, 8), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y != rows.end(); ++y) f(y);
  });
}

enum class Tap { kFull, kMean, kCopy };

// Interpolation kernels along one axis: where the full kernel applies and its value from
// the samples at(k), k relative to the output position.
struct Wiener {
  static Tap At(int i, int n) { return i == n - 1 ? Tap::kCopy : (i >= 2 && i <= n - 5) ? Tap::kFull : Tap::kMean; }
  template <typename Get>
  static unsigned char Full(const Get& at) {
    return Clamp255((at(-2) - 5 * at(-1) + 20 * at(0) + 20 * at(1) - 5 * at(2) + at(3) + 16) >> 5);
  }
};
struct Bicubic {
  static Tap At(int i, int n) { return i == n - 1 ? Tap::kCopy : (i >= 1 && i <= n - 4) ? Tap::kFull : Tap::kMean; }
  template <typename Get>
  static unsigned char Full(const Get& at) {
    return Clamp255((-at(-1) + 9 * at(0) + 9 * at(1) - at(2) + 8) >> 4);
  }
};
struct Bilinear {
  static Tap At(int i, int n) { return i == n - 1 ? Tap::kCopy : Tap::kMean; }
  template <typename Get>
  static unsigned char Full(const Get& at) {
    return static_cast<unsigned char>(Avg(at(0), at(1)));
  }
};

template <typename Get, typename K>
inline unsigned char Sample(Tap tap, const Get& at, K) {
  switch (tap) {
    case Tap::kFull: return K::Full(at);
    case Tap::kMean: return static_cast<unsigned char>(Avg(at(0), at(1)));
    default: return static_cast<unsigned char>(at(0));
  }
}

template <typename K>
void Horizontal(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  ForRows(H, [&](int y) {
    const unsigned char* s = RowOf(src, y, src_pitch);
    unsigned char* d = RowOf(dst, y, dst_pitch);
    for (int x = 0; x < W; ++x) d[x] = Sample(K::At(x, W), [&](int k) { return int(s[x + k]); }, K());
  });
}

template <typename K>
void Vertical(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  if (W <= 0) return;
  ForRows(H, [&](int y) {
    const Tap tap = K::At(y, H);
    unsigned char* d = RowOf(dst, y, dst_pitch);
    for (int x = 0; x < W; ++x)
      d[x] = Sample(tap, [&](int k) { return int(RowOf(src, y + k, src_pitch)[x]); }, K());
  });
}

}  // namespace

void RB2BilinearFilteredHorizontalInplace(unsigned char* plane, int pitch, int W, int H) {
  if (H <= 0 || W <= 0) return;
  tbb::parallel_for(tbb::blocked_range<int>(0, H, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y != rows.end(); ++y) {
      unsigned char* p = RowOf(plane, y, pitch);
      p[0] = static_cast<unsigned char>(Avg(p[0], p[1]));
      for (int x = 1; x <= W - 2; ++x)
        p[x] = static_cast<unsigned char>((p[2 * x - 1] + 3 * p[2 * x] + 3 * p[2 * x + 1] + p[2 * x + 2] + 4) >> 3);
      for (int x = W - 1 > 1 ? W - 1 : 1; x <= W - 1; ++x)
        p[x] = static_cast<unsigned char>(Avg(p[2 * x], p[2 * x + 1]));
    }
  });
}

void RB2BilinearFiltered(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  if (W <= 0 || H <= 0) return;
  ForRows(H, [&](int y) {
    unsigned char* d = RowOf(dst, y, dst_pitch);
    if (y == 0 || y == H - 1) {
      const unsigned char* a = RowOf(src, 2 * y, src_pitch);
      const unsigned char* b = RowOf(src, 2 * y + 1, src_pitch);
      for (int x = 0; x < 2 * W; ++x) d[x] = static_cast<unsigned char>(Avg(a[x], b[x]));
      return;
    }
    const unsigned char* r0 = RowOf(src, 2 * y - 1, src_pitch);
    const unsigned char* r1 = RowOf(src, 2 * y, src_pitch);
    const unsigned char* r2 = RowOf(src, 2 * y + 1, src_pitch);
    const unsigned char* r3 = RowOf(src, 2 * y + 2, src_pitch);
    for (int x = 0; x < 2 * W; ++x) d[x] = static_cast<unsigned char>((r0[x] + 3 * r1[x] + 3 * r2[x] + r3[x] + 4) >> 3);
  });
  RB2BilinearFilteredHorizontalInplace(dst, dst_pitch, W, H);
}

void HorizontalBilin(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  Horizontal<Bilinear>(dst, src, dst_pitch, src_pitch, W, H);
}
void VerticalBilin(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  Vertical<Bilinear>(dst, src, dst_pitch, src_pitch, W, H);
}
void HorizontalWiener(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  Horizontal<Wiener>(dst, src, dst_pitch, src_pitch, W, H);
}
void VerticalWiener(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  Vertical<Wiener>(dst, src, dst_pitch, src_pitch, W, H);
}
void HorizontalBicubic(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  Horizontal<Bicubic>(dst, src, dst_pitch, src_pitch, W, H);
}
void VerticalBicubic(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  Vertical<Bicubic>(dst, src, dst_pitch, src_pitch, W, H);
}

void DiagonalBilin(unsigned char* dst, const unsigned char* src, int dst_pitch, int src_pitch, int W, int H) {
  ForRows(H, [&](int y) {
    const unsigned char* s0 = RowOf(src, y, src_pitch);
    const unsigned char* s1 = y + 1 < H ? RowOf(src, y + 1, src_pitch) : nullptr;
    unsigned char* d = RowOf(dst, y, dst_pitch);
    for (int x = 0; x < W; ++x) {
      const bool last_col = x == W - 1;
      if (s1 && !last_col)
        d[x] = static_cast<unsigned char>((s0[x] + s0[x + 1] + s1[x] + s1[x + 1] + 2) >> 2);
      else if (s1)
        d[x] = static_cast<unsigned char>(Avg(s0[x], s1[x]));
      else if (!last_col)
        d[x] = static_cast<unsigned char>(Avg(s0[x], s0[x + 1]));
      else
        d[x] = s0[x];
    }
  });
}

}  // namespace block_flow
}  // namespace lumo
