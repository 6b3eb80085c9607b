// Row-parallel converters by (matrix, range) and their selectors.
#pragma once

#include <cstdint>

#include "lumo_types.h"

namespace lumo {

using RGBtoYUV420PFun = void (*)(int width, int height, const uint8_t* src, int src_stride, uint8_t* y, int y_stride,
                                 uint8_t* u, int u_stride, uint8_t* v, int v_stride, int cn, int blue_idx);
using RGBtoNV12Fun = void (*)(int width, int height, const uint8_t* src, int src_stride, uint8_t* y, int y_stride,
                              uint8_t* uv, int uv_stride, int cn, int blue_idx);
using YUV420PtoRGBFun = void (*)(int width, int height, const uint8_t* y, int y_stride, const uint8_t* u,
                                 int u_stride, const uint8_t* v, int v_stride, uint8_t* dst, int dst_stride, int cn,
                                 int blue_idx);
using NV12toRGBFun = void (*)(int width, int height, const uint8_t* y, int y_stride, const uint8_t* uv, int uv_stride,
                              uint8_t* dst, int dst_stride, int cn, int blue_idx);
using PackedFun = void (*)(int width, int height, const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                           int cn, int blue_idx);

RGBtoYUV420PFun GetRGBtoYUV420Fun(eYuvEnc enc, eColorRange range);
RGBtoNV12Fun GetRGBtoNV12Fun(eYuvEnc enc, eColorRange range);
YUV420PtoRGBFun GetYUV420toRGBFun(eYuvEnc enc, eColorRange range);
NV12toRGBFun GetNV12toRGBFun(eYuvEnc enc, eColorRange range);
PackedFun GetRGBtoYUV444Fun(eYuvEnc enc, eColorRange range);
PackedFun GetYUV444toRGBFun(eYuvEnc enc, eColorRange range);
PackedFun GetRGBtoGRAYFun(eYuvEnc enc, eColorRange range);

namespace cvt_internal {
// Lets tests and benchmarks turn the SSE4.1 path off (vector width 0); on by default.
void SetVectorPathEnabled(bool enabled);
// Width rounded down to 16 when the vector path is on and the processor has SSE4.1, else 0.
int VectorWidth(int width);
}  // namespace cvt_internal

}  // namespace lumo
