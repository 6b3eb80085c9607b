// What the processor road's row kernels share: the frame, the maps and the
// tables of one draw. Internal to cpu_stitch_road*.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu_stitch_road.h"

namespace wrex::frender {

namespace cpustitch {

// The two texels a bilinear read mixes along one axis and the weight of the second.
struct Axis {
  int a = 0, b = 0;
  float w = 0.0f;
};

// One 8-bit plane read by GL_LINEAR with clamp to edge; `step` 2 for an
// interleaved chroma plane.
struct Plane {
  const uint8_t* data;
  int stride, width, height, step, offset;
};

// The colour of the texture loader's matrix: rgb = c0 y + c1 (u - o) + c2 (v - o) + c3.
struct Yuv2Rgb {
  float c[4][3];
  float o;
};

struct Frame {
  Plane y, u, v;
  // V read through U's taps: at this offset from U's texels, else from its own.
  bool sharedTaps;
  ptrdiff_t vOffset;
  Yuv2Rgb matrix;
};

struct MapsView {
  const float *uv, *alpha, *leftFusion, *rightFusion;
};

// The texture reader's conversion of the drawn 8-bit RGB: luma of each pixel,
// chroma of the mean of each 2x2 block, in the output's matrix and range.
struct Rgb2Yuv {
  float y[3], u[3], v[3];
  float yOffset, cOffset;  // in 0..255 steps
};

// Below this weight a lens is not read.
constexpr float kEdge = 1e-6f;

// The 8-bit read's scale: a texel times two 1/256 weights to 0..1.
constexpr float kTexelScale = 1.0f / (255.0f * 65536.0f);

}  // namespace cpustitch

struct CpuStitchTables {
  CpuStitchGeometry geometry;
  // Per output column and row: the fusion maps' taps at the map position,
  // the lens-position and weight maps' at the half-texel-shifted one.
  std::vector<cpustitch::Axis> fusionX, mapX, fusionY, mapY;
  // The column taps again as one array each, for the vector kernel.
  std::vector<int32_t> mapA, mapB, fusionA, fusionB;
  std::vector<float> mapW, fusionW;
};

namespace cpustitch {

// True when the processor runs the AVX2 kernel.
bool Avx2Runs();

// Row pairs [begin, end) of the output by the AVX2 kernel: the same bytes as
// the scalar kernel's. Needs an output at least 8 wide and source planes of
// positive strides, 2 to 16384 texels a side.
void DrawPairsAvx2(const CpuStitchGeometry& g, const CpuStitchTables& t, const Frame& f, const MapsView& m,
                   const Rgb2Yuv& out, int begin, int end, AVFrame& dst);

// True when the processor runs the AVX-512 kernel (F, BW, VL, DQ).
bool Avx512Runs();

// DrawPairsAvx2 on 16 columns at a time: the same bytes. Needs an output at
// least 16 wide and what DrawPairsAvx2 needs.
void DrawPairsAvx512(const CpuStitchGeometry& g, const CpuStitchTables& t, const Frame& f, const MapsView& m,
                     const Rgb2Yuv& out, int begin, int end, AVFrame& dst);

}  // namespace cpustitch

}  // namespace wrex::frender
