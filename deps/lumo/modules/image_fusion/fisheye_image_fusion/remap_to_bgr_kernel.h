// The YUV420 sampler's kernels: SSE2, four positions at a time, and AVX2, eight
// dst columns, with the same float and integer operations per position. The
// plain sampler picks the AVX2 one where the CPU has it; the tests call each.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "remap_to_bgr.h"

namespace lumo {
namespace remap {

struct Plane {
  const uchar* data;
  int width, height;
  size_t step;
};

inline Plane PlaneOf(const cv::Mat& m) { return {m.data, m.cols, m.rows, m.step[0]}; }

// 14-bit fixed-point YCbCr to BGR: l = luma * y + luma_offset, then
// r = l + cr_r * (cr - 128), g = l + cb_g * (cb - 128) + cr_g * (cr - 128),
// b = l + cb_b * (cb - 128), each shifted down 14 bits and clamped to a byte.
struct YuvMatrix {
  int luma, luma_offset, cr_r, cb_g, cr_g, cb_b;
};

YuvMatrix YuvMatrixOf(eColorRange range, eYuvEnc enc);

// The YUV420 sampler's work: y, u, v planes (v of u's size), the converter and
// its matrix, the map looked up at the dst pixels with the scales sx, sy.
struct Yuv420Job {
  Plane y, u, v;
  YuvToBgrFn convert;
  YuvMatrix matrix;
  const cv::Mat* map;
  cv::Mat* dst;
  float sx, sy;
};

void SampleYuv420RowsSse2(const Yuv420Job& job, int begin, int end);
// Columns [begin, end) of dst row r through the scalar sampler and converter.
void SampleYuv420Pixels(const Yuv420Job& job, int r, int begin, int end);

bool Avx2Runs();
// Whether the AVX2 kernel takes the job: a dst of at least 8 columns, every
// plane at least 4 texels wide and its bytes within reach of 32-bit offsets.
bool Avx2Takes(const Yuv420Job& job);
// Dst columns [8 * begin, 8 * end) of every row, the group at the last column
// ending there; needs Avx2Runs() and Avx2Takes(job).
void SampleYuv420GroupsAvx2(const Yuv420Job& job, int begin, int end);

enum class Yuv420Kernel { kBest, kScalar, kSse2, kAvx2 };

// InterpRemapToBGR<3> with the kernel chosen: kBest as the CPU allows, kScalar
// the per-pixel sampler and converter, kAvx2 where the CPU and the job allow it
// (kSse2 elsewhere).
aError InterpRemapYuv420ToBGR(eColorRange range, eYuvEnc enc, const std::vector<cv::Mat>& src, const cv::Mat& map,
                              cv::Mat& dst, Yuv420Kernel kernel);

}  // namespace remap
}  // namespace lumo
