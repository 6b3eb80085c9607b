/*
 * Fills a BGR image by sampling a source at the normalised positions a map holds. The
 * ForEachSample helpers find the position for each destination pixel, SlerpNorm00OnPtr
 * interpolates the planes there, and a fixed-point converter turns YUV into BGR. Planar YUV420 can
 * run through a scalar, an SSE2 or an AVX2 kernel, while NV12 images and pixel buffers share
 * SampleNv12. The caller allocates the destination, whose size sets the sampling grid; pixels
 * without a valid position keep their old contents.
 */
#include "remap_to_bgr.h"

#include <emmintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lumo_check.h"
#include "remap_to_bgr_kernel.h"

// The checks of the samplers log under the template's plain name.
#define REMAP_FAIL_IF(cond) \
  do {                      \
    if (cond) return ::lumo::FailedCheck(-10, "InterpRemapToBGR", #cond); \
  } while (0)

namespace lumo {

namespace {

using remap::Plane;
using remap::PlaneOf;
using remap::YuvMatrix;

inline uchar Clamp8(int v) { return uchar(std::min(std::max(v, 0), 255)); }

// Coefficients are scaled by 2^14, so 16384 stands for 1.0. The luma offset contains the rounding
// half, 8192, and for limited range also the black level: -16 * 19077 + 8192 = -297040. With
// neutral chroma, luma 16 gives 8192 >> 14 = 0 and luma 235 gives 4186055 >> 14 = 255. Chroma can
// push a sum below 0 or above 255, hence the clamps.
template <int kLuma, int kLumaOffset, int kR, int kGu, int kGv, int kB>
void YuvToBgr(int y, int cb, int cr, uchar* bgr) {
  const int u = cb - 128, v = cr - 128;
  const int l = kLuma * y + kLumaOffset;
  bgr[2] = Clamp8((l + kR * v) >> 14);
  bgr[1] = Clamp8((l + kGu * u + kGv * v) >> 14);
  bgr[0] = Clamp8((l + kB * u) >> 14);
}

// Limited BT.601, limited BT.709, full BT.601, full BT.709.
constexpr YuvMatrix kMatrices[4] = {{19077, -297040, 26149, -6419, -13320, 33050},
                                    {19077, -297040, 29372, -3494, -8731, 34610},
                                    {16384, 8192, 22970, -5638, -11700, 29032},
                                    {16384, 8192, 25802, -3069, -7670, 30402}};

// The coefficients become template arguments, so each converter is compiled with constants. Their
// order has to follow the parameter list of YuvToBgr, with cb_g before cr_g.
template <int i>
constexpr YuvToBgrFn kConverter = &YuvToBgr<kMatrices[i].luma, kMatrices[i].luma_offset, kMatrices[i].cr_r,
                                            kMatrices[i].cb_g, kMatrices[i].cr_g, kMatrices[i].cb_b>;

// A range other than 1 counts as full and an encoding other than 0 as BT.709; full BT.709 gives
// index 3. The order has to match kMatrices.
int MatrixIndex(eColorRange range, eYuvEnc enc) {
  const bool limited = int(range) == 1, bt601 = int(enc) == 0;
  return limited ? (bt601 ? 0 : 1) : (bt601 ? 2 : 3);
}

// The cast rounds each product to the nearest integer, so two weighted halves can add up to more
// than their source: 255 * 0.5 becomes 128 twice.
inline uchar SatMul(uchar p, float f) { return cv::saturate_cast<uchar>(float(p) * f); }
// Such a pair sums to 256, which would wrap to 0 without the limit.
inline uchar SatAdd(uchar a, uchar b) { return uchar(std::min(int(a) + int(b), 255)); }

// Position in the map at a dst pixel: wrap across columns, clamp across rows.
inline bool MapLookup(const cv::Mat& map, float sx, float sy, int r, int c, cv::Vec2f& pos) {
  // The map may have another size than the destination, so the position itself is interpolated
  // between four map entries. An empty map yields no position.
  const int mc = map.cols, mr = map.rows;
  if (mc <= 0 || mr <= 0) return false;
  float u = float(c) * sx;
  if (u < 0)
    u = std::fmod(u, float(mc)) + float(mc);
  else if (u >= float(mc))
    u = std::fmod(u, float(mc));
  float v = std::min(float(r) * sy, float(mr - 1));
  v = std::max(v, 0.0f);
  // Rounding in the wrap above can leave u equal to mc, so the column index is limited again. The
  // neighbour of the last column is column 0, while the last row is its own neighbour.
  const int iu = std::min(int(u), mc - 1), iv = int(v);
  const int nc = iu + 1 >= mc ? 0 : iu + 1;
  const int nr = std::min(iv + 1, mr - 1);
  // The weights a and b belong to the upper row and the left column. For u = 1000.75 and v = 1.4,
  // a is 0.6 and b is 0.25, so the weights are 0.15, 0.45, 0.10 and 0.30, which add up to 1.
  const float a = 1.0f - (v - float(iv)), b = 1.0f - (u - float(iu));
  const float w00 = a * b, w01 = a - a * b, w10 = b - a * b, w11 = 1.0f - b - a + a * b;
  pos = ((w00 * map.at<cv::Vec2f>(iv, iu) + w01 * map.at<cv::Vec2f>(iv, nc)) + w10 * map.at<cv::Vec2f>(nr, iu)) +
        w11 * map.at<cv::Vec2f>(nr, nc);
  return true;
}

// Scale from dst to map coordinates; 0 for a one-row or one-column dst.
inline float MapScale(int map_n, int dst_n) { return dst_n > 1 ? float(double(map_n - 1) / double(dst_n - 1)) : 0.0f; }

// Runs body(column, position) over the columns [begin, end) of dst row r with
// a valid position; sx, sy as MapScale gives them.
template <typename Body>
void ForEachSampleOfRow(const cv::Mat& map, float sx, float sy, int r, int begin, int end, bool direct, Body body) {
  for (int c = begin; c < end; ++c) {
    cv::Vec2f pos;
    // Direct reading needs a map of exactly the destination's size, because r and c then index the
    // map itself.
    if (direct)
      pos = map.at<cv::Vec2f>(r, c);
    else if (!MapLookup(map, sx, sy, r, c, pos))
      continue;
    // Zero marks a position as missing. The negated test also drops values that are not a number.
    // Positions above 1 pass and are held at the last texel by the samplers.
    if (!(pos[0] > 0 && pos[1] > 0)) continue;
    body(c, pos);
  }
}

// Runs body(dst pixel, position) over every dst pixel with a valid position.
template <typename Body>
void ForEachSample(const cv::Mat& map, cv::Mat& dst, bool direct, Body body) {
  // The scales put the first and last pixels of both grids on each other. A map of 2000 x 4 and a
  // destination of 800 x 16 give sx = 1999 / 799, about 2.502, and sy = 3 / 15 = 0.2.
  const float sx = MapScale(map.cols, dst.cols), sy = MapScale(map.rows, dst.rows);
  // Rows run in parallel and each writes only its own pixels, so a body must not change state
  // shared between rows.
  tbb::parallel_for(0, dst.rows, [&](int r) {
    uchar* out = dst.ptr<uchar>(r);
    ForEachSampleOfRow(map, sx, sy, r, 0, dst.cols, direct,
                       [&](int c, const cv::Vec2f& pos) { body(out + 3 * c, pos); });
  });
}

// SlerpNorm00OnPtr<uchar> at 4 positions (x, y) of a plane read as `width` x
// `height` texels: the same float operations in the same order.
inline void SampleGray4(const uchar* plane, int width, int height, size_t row_bytes, __m128 x, __m128 y,
                        int32_t (&out)[4]) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  // std::min(p, last) is (last < p ? last : p): minps with the operands so; a
  // value not above 0 (or not a number) is then taken as 0.
  __m128 px = _mm_min_ps(_mm_set1_ps(float(width - 1)), _mm_mul_ps(x, _mm_set1_ps(float(width))));
  __m128 py = _mm_min_ps(_mm_set1_ps(float(height - 1)), _mm_mul_ps(y, _mm_set1_ps(float(height))));
  px = _mm_and_ps(px, _mm_cmpgt_ps(px, zero));
  py = _mm_and_ps(py, _mm_cmpgt_ps(py, zero));
  // Conversion by truncation matches int() in the scalar sampler; the values are not negative
  // here.
  const __m128i ix = _mm_cvttps_epi32(px), iy = _mm_cvttps_epi32(py);
  const __m128i step1 = _mm_set1_epi32(1);
  // The comparison gives all ones or zero, and the mask turns that into a step of 1 or 0. At width
  // 1920, column 1918 steps to 1919 and column 1919 stays, so no read passes the row's last texel.
  const __m128i jx = _mm_add_epi32(ix, _mm_and_si128(_mm_cmplt_epi32(ix, _mm_set1_epi32(width - 1)), step1));
  const __m128i jy = _mm_add_epi32(iy, _mm_and_si128(_mm_cmplt_epi32(iy, _mm_set1_epi32(height - 1)), step1));
  const __m128 fx = _mm_sub_ps(px, _mm_cvtepi32_ps(ix)), fy = _mm_sub_ps(py, _mm_cvtepi32_ps(iy));
  alignas(16) int32_t x0[4], x1[4], y0[4], y1[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(x0), ix);
  _mm_store_si128(reinterpret_cast<__m128i*>(x1), jx);
  _mm_store_si128(reinterpret_cast<__m128i*>(y0), iy);
  _mm_store_si128(reinterpret_cast<__m128i*>(y1), jy);
  // SSE2 has no gather instruction, so the four texels are fetched one by one and widened to float
  // together.
  const auto texels = [&](const int32_t (&rows)[4], const int32_t (&cols)[4]) {
    return _mm_cvtepi32_ps(_mm_setr_epi32(plane[size_t(rows[0]) * row_bytes + cols[0]],
                                          plane[size_t(rows[1]) * row_bytes + cols[1]],
                                          plane[size_t(rows[2]) * row_bytes + cols[2]],
                                          plane[size_t(rows[3]) * row_bytes + cols[3]]));
  };
  const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
  // Keep this grouping, columns first and then rows: another order of float operations could round
  // differently and break the match with the scalar sampler.
  const __m128 top = _mm_add_ps(_mm_mul_ps(texels(y0, x0), gx), _mm_mul_ps(texels(y0, x1), fx));
  const __m128 bottom = _mm_add_ps(_mm_mul_ps(texels(y1, x0), gx), _mm_mul_ps(texels(y1, x1), fx));
  // Truncates like the uchar cast in the one-channel branch of SlerpNorm00OnPtr.
  _mm_store_si128(reinterpret_cast<__m128i*>(out),
                  _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy))));
}

void SampleNv12(const Plane& luma, const Plane& chroma, YuvToBgrFn convert, const cv::Mat& map, cv::Mat& dst,
                bool direct) {
  // Both planes take the same normalised position and scale it by their own size, so half-size
  // chroma needs no extra step: 0.5 lands on column 960 of a 1920 wide luma plane and on column
  // 480 of its chroma plane.
  ForEachSample(map, dst, direct, [&](uchar* px, const cv::Vec2f& pos) {
    uchar y = 0;
    cv::Vec2b uv(0, 0);
    SlerpNorm00OnPtr(luma.data, luma.width, luma.height, luma.step, pos[0], pos[1], y);
    SlerpNorm00OnPtr(chroma.data, chroma.width, chroma.height, chroma.step, pos[0], pos[1], uv);
    convert(y, uv[0], uv[1], px);
  });
}

}  // namespace

// Plain bilinear interpolation with the clamped coordinate x * width and no half-texel shift. With
// width 4, x = 0.3 gives px = 1.2, so columns 1 and 2 are weighted 0.8 and 0.2; x = 0.9 is held at
// column 3. An empty plane leaves out untouched, which is why callers initialise it.
template <typename T>
void SlerpNorm00OnPtr(const uchar* plane, int width, int height, size_t row_bytes, float x, float y, T& out) {
  if (width <= 0 || height <= 0) return;
  float px = std::min(x * float(width), float(width - 1));
  float py = std::min(y * float(height), float(height - 1));
  // Written as a negation so that a value that is not a number also becomes 0 before the cast to
  // int.
  if (!(px > 0)) px = 0;
  if (!(py > 0)) py = 0;
  const int ix = int(px), iy = int(py);
  // At the last column or row the neighbour is the texel itself, so the reads stay inside the
  // plane.
  const int jx = ix < width - 1 ? ix + 1 : ix, jy = iy < height - 1 ? iy + 1 : iy;
  const float fx = px - float(ix), fy = py - float(iy);
  constexpr int cn = int(sizeof(T));
  const uchar* r0 = plane + size_t(iy) * row_bytes;
  const uchar* r1 = plane + size_t(jy) * row_bytes;
  uchar* o = reinterpret_cast<uchar*>(&out);
  // One channel stays in float to the end and is then truncated, whereas several channels are
  // rounded to 8 bits after every product. Halfway between 10 and 11 in a row, the first way gives
  // 10 and the second 5 + 6 = 11, so the branches cannot be merged without changing results.
  if (cn == 1) {
    const float v = (float(r0[ix]) * (1 - fx) + float(r0[jx]) * fx) * (1 - fy) +
                    (float(r1[ix]) * (1 - fx) + float(r1[jx]) * fx) * fy;
    o[0] = uchar(v);
    return;
  }
  for (int k = 0; k < cn; ++k) {
    const uchar top = SatAdd(SatMul(r0[ix * cn + k], 1 - fx), SatMul(r0[jx * cn + k], fx));
    const uchar bottom = SatAdd(SatMul(r1[ix * cn + k], 1 - fx), SatMul(r1[jx * cn + k], fx));
    o[k] = SatAdd(SatMul(top, 1 - fy), SatMul(bottom, fy));
  }
}

// The template body is visible only here, so other sources can link to just these four pixel
// types. A new type needs its own line.
template void SlerpNorm00OnPtr<uchar>(const uchar*, int, int, size_t, float, float, uchar&);
template void SlerpNorm00OnPtr<cv::Vec2b>(const uchar*, int, int, size_t, float, float, cv::Vec2b&);
template void SlerpNorm00OnPtr<cv::Vec3b>(const uchar*, int, int, size_t, float, float, cv::Vec3b&);
template void SlerpNorm00OnPtr<cv::Vec4b>(const uchar*, int, int, size_t, float, float, cv::Vec4b&);

// Table positions are those of MatrixIndex, so a new matrix has to be added in kMatrices,
// MatrixIndex and here alike.
YuvToBgrFn ChooseYuvToBgr(eColorRange range, eYuvEnc enc) {
  static constexpr YuvToBgrFn converters[4] = {kConverter<0>, kConverter<1>, kConverter<2>, kConverter<3>};
  return converters[MatrixIndex(range, enc)];
}

namespace remap {

// Shares the index with ChooseYuvToBgr, so a kernel that does the arithmetic itself gets the same
// coefficients as the converter function.
YuvMatrix YuvMatrixOf(eColorRange range, eYuvEnc enc) { return kMatrices[MatrixIndex(range, enc)]; }

}  // namespace remap

// Packed colour needs no matrix, so range and encoding are ignored. The source may have three or
// four channels, and a fourth one is read but dropped.
template <>
aError InterpRemapToBGR<1>(ePixelFormat src_format, eColorRange, eYuvEnc, const std::vector<cv::Mat>& src,
                           const cv::Mat& map, cv::Mat& dst) {
  REMAP_FAIL_IF(ePixelFormat::BGR24 != src_format && ePixelFormat::RGB24 != src_format &&
                   ePixelFormat::BGRA32 != src_format && ePixelFormat::RGBA32 != src_format);
  REMAP_FAIL_IF(1 != src.size());
  REMAP_FAIL_IF(CV_8UC3 != src[0].type() && CV_8UC4 != src[0].type());
  REMAP_FAIL_IF(CV_8UC3 != dst.type());
  REMAP_FAIL_IF(!map.empty() && CV_32FC2 != map.type());
  // Red mirrors blue around the green channel at index 1: blue at 0 puts red at 2, and blue at 2
  // puts red at 0.
  const int b = BlueIndex(src_format), r = 2 - b;
  const Plane p = PlaneOf(src[0]);
  const bool four = src[0].channels() == 4;
  ForEachSample(map, dst, false, [&](uchar* px, const cv::Vec2f& pos) {
    cv::Vec4b s(0, 0, 0, 0);
    if (four) {
      SlerpNorm00OnPtr(p.data, p.width, p.height, p.step, pos[0], pos[1], s);
    } else {
      cv::Vec3b t(0, 0, 0);
      SlerpNorm00OnPtr(p.data, p.width, p.height, p.step, pos[0], pos[1], t);
      s = cv::Vec4b(t[0], t[1], t[2], 0);
    }
    px[0] = s[b];
    px[1] = s[1];
    px[2] = s[r];
  });
  return aError(0, "");
}

template <>
aError InterpRemapToBGR<2>(ePixelFormat src_format, eColorRange range, eYuvEnc enc, const std::vector<cv::Mat>& src,
                           const cv::Mat& map, cv::Mat& dst) {
  REMAP_FAIL_IF(ePixelFormat::NV12 != src_format);
  REMAP_FAIL_IF(2 != src.size());
  REMAP_FAIL_IF(CV_8UC1 != src[0].type());
  REMAP_FAIL_IF(CV_8UC2 != src[1].type());
  // Chroma has to be exactly half the luma size, so 1920 x 1080 needs 960 x 540 and odd luma sizes
  // are refused.
  REMAP_FAIL_IF(src[0].cols != 2 * src[1].cols);
  REMAP_FAIL_IF(src[0].rows != 2 * src[1].rows);
  REMAP_FAIL_IF(dst.type() != CV_8UC3);
  REMAP_FAIL_IF(!map.empty() && CV_32FC2 != map.type());
  SampleNv12(PlaneOf(src[0]), PlaneOf(src[1]), ChooseYuvToBgr(range, enc), map, dst, false);
  return aError(0, "");
}

namespace remap {

// Handles the columns [begin, end) of one row with the scalar sampler. The columns are absolute,
// so out stays at the start of the row.
void SampleYuv420Pixels(const Yuv420Job& job, int r, int begin, int end) {
  uchar* out = job.dst->ptr<uchar>(r);
  const Plane &py = job.y, &pu = job.u, &pv = job.v;
  ForEachSampleOfRow(*job.map, job.sx, job.sy, r, begin, end, false, [&](int c, const cv::Vec2f& pos) {
    uchar y = 0, u = 0, v = 0;
    SlerpNorm00OnPtr(py.data, py.width, py.height, py.step, pos[0], pos[1], y);
    SlerpNorm00OnPtr(pu.data, pu.width, pu.height, pu.step, pos[0], pos[1], u);
    // The v plane borrows the size of u, which InterpRemapYuv420ToBGR has checked to be equal, but
    // keeps its own row step.
    SlerpNorm00OnPtr(pv.data, pu.width, pu.height, pv.step, pos[0], pos[1], v);
    job.convert(y, u, v, out + 3 * c);
  });
}

void SampleYuv420RowsSse2(const Yuv420Job& job, int begin, int end) {
  const Plane &py = job.y, &pu = job.u, &pv = job.v;
  const YuvToBgrFn convert = job.convert;
  const cv::Mat& map = *job.map;
  cv::Mat& dst = *job.dst;
  const float sx = job.sx, sy = job.sy;
  // Each row's valid positions first, then their samples four at a time (the
  // scalar sampler for the rest, and for planes without texels).
  const bool fourAtATime = py.width > 0 && py.height > 0 && pu.width > 0 && pu.height > 0;
  // A row's valid columns and their positions; one set of buffers serves the range's rows.
  std::vector<int> at;
  std::vector<float> xs, ys;
  // A row has at most dst.cols valid positions, so the buffers do not grow inside the loop.
  at.reserve(size_t(dst.cols));
  xs.reserve(size_t(dst.cols));
  ys.reserve(size_t(dst.cols));
  for (int r = begin; r < end; ++r) {
    uchar* out = dst.ptr<uchar>(r);
    at.clear();
    xs.clear();
    ys.clear();
    ForEachSampleOfRow(map, sx, sy, r, 0, dst.cols, false, [&](int c, const cv::Vec2f& pos) {
      at.push_back(c);
      xs.push_back(pos[0]);
      ys.push_back(pos[1]);
    });
    size_t k = 0;
    // With 10 valid positions two groups of four run here and the last two go to the scalar loop.
    // Because SampleGray4 matches the scalar sampler, a pixel's value does not depend on which
    // loop handles it.
    for (; fourAtATime && k + 4 <= at.size(); k += 4) {
      const __m128 x = _mm_loadu_ps(&xs[k]), y = _mm_loadu_ps(&ys[k]);
      alignas(16) int32_t l[4], u[4], v[4];
      SampleGray4(py.data, py.width, py.height, py.step, x, y, l);
      SampleGray4(pu.data, pu.width, pu.height, pu.step, x, y, u);
      SampleGray4(pv.data, pu.width, pu.height, pv.step, x, y, v);
      // Valid columns may have gaps between them, so each result goes to the column remembered in
      // at.
      for (int i = 0; i < 4; ++i) convert(uchar(l[i]), uchar(u[i]), uchar(v[i]), out + 3 * at[k + i]);
    }
    for (; k < at.size(); ++k) {
      uchar y = 0, u = 0, v = 0;
      SlerpNorm00OnPtr(py.data, py.width, py.height, py.step, xs[k], ys[k], y);
      SlerpNorm00OnPtr(pu.data, pu.width, pu.height, pu.step, xs[k], ys[k], u);
      SlerpNorm00OnPtr(pv.data, pu.width, pu.height, pv.step, xs[k], ys[k], v);
      convert(y, u, v, out + 3 * at[k]);
    }
  }
}

aError InterpRemapYuv420ToBGR(eColorRange range, eYuvEnc enc, const std::vector<cv::Mat>& src, const cv::Mat& map,
                              cv::Mat& dst, Yuv420Kernel kernel) {
  REMAP_FAIL_IF(3 != src.size());
  REMAP_FAIL_IF(CV_8UC1 != src[0].type());
  REMAP_FAIL_IF(CV_8UC1 != src[1].type());
  REMAP_FAIL_IF(CV_8UC1 != src[2].type());
  REMAP_FAIL_IF(src[0].cols != 2 * src[1].cols);
  REMAP_FAIL_IF(src[0].rows != 2 * src[1].rows);
  // Needed because the samplers read v with the width and height of u.
  REMAP_FAIL_IF(src[1].size() != src[2].size());
  REMAP_FAIL_IF(dst.type() != CV_8UC3);
  REMAP_FAIL_IF(!map.empty() && CV_32FC2 != map.type());
  // The job points to map and dst without owning them. That is enough because parallel_for returns
  // only after its tasks have finished.
  const Yuv420Job job{PlaneOf(src[0]),
                       PlaneOf(src[1]),
                       PlaneOf(src[2]),
                       ChooseYuvToBgr(range, enc),
                       YuvMatrixOf(range, enc),
                       &map,
                       &dst,
                       MapScale(map.cols, dst.cols),
                       MapScale(map.rows, dst.rows)};
  if (kernel == Yuv420Kernel::kScalar) {
    tbb::parallel_for(0, dst.rows, [&](int r) { SampleYuv420Pixels(job, r, 0, dst.cols); });
    return aError(0, "");
  }
  // AVX2 is used unless SSE2 was asked for, and only if Avx2Runs and Avx2Takes both agree;
  // otherwise the SSE2 rows below do the work.
  if (kernel != Yuv420Kernel::kSse2 && Avx2Runs() && Avx2Takes(job)) {
    // Blocks of 64 columns through all rows.
    tbb::parallel_for(tbb::blocked_range<int>(0, (dst.cols + 7) / 8, 8), [&](const tbb::blocked_range<int>& groups) {
      // The indices count groups of eight columns, rounded up: 800 columns make 100 groups and 801
      // make 101, the last one only partly filled.
      SampleYuv420GroupsAvx2(job, groups.begin(), groups.end());
    });
    return aError(0, "");
  }
  // Whole row ranges are passed on, not single rows, so that the position buffers are allocated
  // once per range.
  tbb::parallel_for(tbb::blocked_range<int>(0, dst.rows), [&](const tbb::blocked_range<int>& rows) {
    SampleYuv420RowsSse2(job, rows.begin(), rows.end());
  });
  return aError(0, "");
}

}  // namespace remap

template <>
aError InterpRemapToBGR<3>(ePixelFormat src_format, eColorRange range, eYuvEnc enc, const std::vector<cv::Mat>& src,
                           const cv::Mat& map, cv::Mat& dst) {
  REMAP_FAIL_IF(ePixelFormat::YUV420 != src_format);
  return remap::InterpRemapYuv420ToBGR(range, enc, src, map, dst, remap::Yuv420Kernel::kBest);
}

namespace {

// Unlocks the buffer on every return after the lock.
struct BaseAddressLock {
  CVPixelBufferRef buffer;
  // Plane addresses may be used only between lock and unlock, and both calls have to get the same
  // flags.
  explicit BaseAddressLock(CVPixelBufferRef b) : buffer(b) { CVPixelBufferLockBaseAddress(buffer, 0); }
  ~BaseAddressLock() { CVPixelBufferUnlockBaseAddress(buffer, 0); }
};

// Expects the base address to be locked already and reads plane 0 as luma and plane 1 as
// interleaved chroma.
aError SampleLockedBuffer(CVPixelBufferRef buffer, eColorRange range, eYuvEnc enc, cv::Mat& dst, const cv::Mat& map) {
  const size_t luma_width = CVPixelBufferGetWidthOfPlane(buffer, 0);
  const size_t luma_height = CVPixelBufferGetHeightOfPlane(buffer, 0);
  const size_t luma_row_bytes = CVPixelBufferGetBytesPerRowOfPlane(buffer, 0);
  const size_t chroma_width = CVPixelBufferGetWidthOfPlane(buffer, 1);
  const size_t chroma_height = CVPixelBufferGetHeightOfPlane(buffer, 1);
  const size_t chroma_row_bytes = CVPixelBufferGetBytesPerRowOfPlane(buffer, 1);
  const char* fn = "CVPixelBufYUV420InnerInterp";
  // The product is zero as soon as one factor is, so a single test covers width, height and row
  // bytes.
  if (0 == luma_width * luma_height * luma_row_bytes)
    return FailedCheck(-10, fn, "0 == luma_width * luma_height * luma_row_bytes");
  if (0 == chroma_width * chroma_height * chroma_row_bytes)
    return FailedCheck(-10, fn, "0 == chroma_width * chroma_height * chroma_row_bytes");
  const Plane luma{static_cast<const uchar*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0)), int(luma_width),
                   int(luma_height), luma_row_bytes};
  const Plane chroma{static_cast<const uchar*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1)), int(chroma_width),
                     int(chroma_height), chroma_row_bytes};
  // With equal sizes each destination pixel has its own map entry, and the interpolation of
  // positions is skipped.
  SampleNv12(luma, chroma, ChooseYuvToBgr(range, enc), map, dst, dst.size() == map.size());
  return aError(0, "");
}

}  // namespace

// The format argument is ignored, so the caller has to make sure of the two-plane layout. Note
// that dst comes before map here, the reverse of InterpRemapToBGR.
aError CVPixelBufYUV420InnerInterp(CVPixelBufferRef buffer, ePixelFormat, eColorRange range, eYuvEnc enc,
                                   cv::Mat& dst, const cv::Mat& map) {
  LUMO_FAIL_IF(dst.type() != CV_8UC3, -10);
  LUMO_FAIL_IF(!map.empty() && CV_32FC2 != map.type(), -10);
  // Taken after the checks and held until the sampling has returned, since the planes are read
  // through raw pointers.
  BaseAddressLock lock(buffer);
  return SampleLockedBuffer(buffer, range, enc, dst, map);
}

}  // namespace lumo
