/*
 * Maps FFmpeg pixel formats and colour ranges to ColorFormat values and sorts those values by
 * layout, range and depth. Some of the tests compare numeric ranges, so the order of the
 * enumerators matters.
 */
#include "color_format.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "llog.h"

namespace kovrender {

// Each group of four is one column: Y, U, V, then an offset of zero, so U and V must already be
// centred on 0. Y 0.5, U 0, V 0.5 gives red 0.5 + 0.701 = 1.201.
const glm::mat4 kYUVToRGBMatrix_BT601(1, 1, 1, 0, 0, -0.344f, 1.772f, 0, 1.402f, -0.714f, 0, 0, 0, 0, 0, 1);
const glm::mat4 kYUVToRGBMatrix_BT709(1, 1, 1, 0, 0, -0.1873f, 1.8556f, 0, 1.5748f, -0.4681f, 0, 0, 0, 0, 0, 1);

bool IsNV12Layout(ColorFormat f) { return f == NV12 || f == NV12_FULL_RANGE || f == P010 || f == P010_FULL_RANGE; }
// The range 2 to 11 also takes in P010 (4) and P010_FULL_RANGE (5), which the last test removes
// again.
bool IsThreePlaneYuv(ColorFormat f) { return f >= YUV420P && f <= YUV444P10 && !IsNV12Layout(f); }
bool IsRgbFormat(ColorFormat f) { return (f >= RGB24 && f <= RGBA64) || f == 18 || f == 19; }
bool IsOesFormat(ColorFormat f) { return f == OES || f == OES_FULL_RANGE; }
bool IsFullRange(ColorFormat f) {
  return f == NV12_FULL_RANGE || f == YUVJ420P || f == P010_FULL_RANGE || f == YUV420P10_FULL_RANGE ||
         f == YUVJ422P || f == YUVJ444P || f == OES_FULL_RANGE;
}
bool Is16Bit(ColorFormat f) {
  return f == P010 || f == P010_FULL_RANGE || f == YUV420P10 || f == YUV420P10_FULL_RANGE || f == YUV422P10 ||
         f == YUV444P10 || f == RGB48 || f == RGBA64;
}

std::optional<ColorFormat> MakeColorFormat(int pixelFormat, int colorRange, bool quiet) {
  const bool full = colorRange == AVCOL_RANGE_JPEG;
  int fmt = pixelFormat;
  // Full range is folded into the J formats first, so YUV420P with the JPEG range leaves the
  // switch as YUVJ420P.
  if (full) {
    if (fmt == AV_PIX_FMT_YUV420P) fmt = AV_PIX_FMT_YUVJ420P;
    if (fmt == AV_PIX_FMT_YUV444P) fmt = AV_PIX_FMT_YUVJ444P;
    if (fmt == AV_PIX_FMT_YUV422P) fmt = AV_PIX_FMT_YUVJ422P;
  }
  switch (fmt) {
    case AV_PIX_FMT_NV12: return full ? NV12_FULL_RANGE : NV12;
    case AV_PIX_FMT_YUV420P: return YUV420P;
    case AV_PIX_FMT_YUVJ420P: return YUVJ420P;
    case AV_PIX_FMT_P010LE: return full ? P010_FULL_RANGE : P010;
    case AV_PIX_FMT_YUV420P10LE: return full ? YUV420P10_FULL_RANGE : YUV420P10;
    case AV_PIX_FMT_YUVJ422P: return YUVJ422P;
    case AV_PIX_FMT_YUV422P10LE: return YUV422P10;
    case AV_PIX_FMT_YUVJ444P: return YUVJ444P;
    case AV_PIX_FMT_YUV444P10LE: return YUV444P10;
    case AV_PIX_FMT_RGB24: return RGB24;
    case AV_PIX_FMT_RGBA: return RGBA;
    case AV_PIX_FMT_RGB48LE: return RGB48;
    case AV_PIX_FMT_RGBA64LE: return RGBA64;
    default: break;
  }
  if (quiet) return std::nullopt;
  // Names the caller's format, not the J variant it may have become. Both lookups return null for
  // unknown values.
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixelFormat));
  const char* range = av_color_range_name(static_cast<AVColorRange>(colorRange));
  LOG(3) << "pixel format: " << (name ? name : "null") << ", color range: " << (range ? range : "null");
  return std::nullopt;
}

}  // namespace kovrender
