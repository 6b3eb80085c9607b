#include "wrex_frame_util.h"

#include <libyuv.h>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "av_toolbox/frame_util.h"
#include "codec/rgb_to_i420_bt709.h"
#include "llog.h"
#include "wrex_frame_util_internal.h"

namespace wrex {

namespace {

bool IsFormat(int format, std::initializer_list<AVPixelFormat> formats) {
  for (AVPixelFormat f : formats)
    if (format == f) return true;
  return false;
}

bool Is422Or444(int format) {
  return IsFormat(format, {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P});
}

bool Is444(int format) { return IsFormat(format, {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P}); }

// Plain copy of `height` rows of `rowBytes`; one block when the strides agree.
void CopyRows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rowBytes, int height) {
  if (srcStride == dstStride) {
    memcpy(dst, src, size_t(srcStride) * size_t(height));
    return;
  }
  for (int row = 0; row < height; ++row) memcpy(dst + int64_t(row) * dstStride, src + int64_t(row) * srcStride, rowBytes);
}

}  // namespace

const char* PixelFormatName(int format) {
  const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
  return name ? name : "null";
}

YuvMatrix YuvMatrixOf(const AVFrame* frame) {
  YuvMatrix m;
  m.fullRange = IsFormat(frame->format, {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P}) ||
                frame->color_range == AVCOL_RANGE_JPEG;
  m.bt709 = frame->colorspace == AVCOL_SPC_BT709;
  return m;
}

namespace {

// Limited-range 4:2:0 to RGBA in 16.16 fixed point. libyuv keeps the blue
// coefficient of its limited-range tables within 8 bits, which costs up to
// ten levels of blue on saturated colours.
void LimitedI420ToRgba(bool bt709, const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                       int vStride, uint8_t* dst, int dstStride, int width, int height) {
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
  const double cs = 255.0 / 224.0;
  const int32_t cy = int32_t(std::lround(255.0 / 219.0 * 65536));
  const int32_t crv = int32_t(std::lround(2 * (1 - kr) * cs * 65536));
  const int32_t cbu = int32_t(std::lround(2 * (1 - kb) * cs * 65536));
  const int32_t cgu = int32_t(std::lround(2 * (1 - kb) * kb / kg * cs * 65536));
  const int32_t cgv = int32_t(std::lround(2 * (1 - kr) * kr / kg * cs * 65536));
  auto clip = [](int32_t x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
  for (int row = 0; row < height; ++row) {
    const uint8_t* yr = y + int64_t(row) * yStride;
    const uint8_t* ur = u + int64_t(row / 2) * uStride;
    const uint8_t* vr = v + int64_t(row / 2) * vStride;
    uint8_t* out = dst + int64_t(row) * dstStride;
    for (int col = 0; col < width; ++col, out += 4) {
      const int32_t yv = (int32_t(yr[col]) - 16) * cy + 32768;
      const int32_t uc = int32_t(ur[col / 2]) - 128, vc = int32_t(vr[col / 2]) - 128;
      out[0] = clip((yv + crv * vc) >> 16);
      out[1] = clip((yv - cgu * uc - cgv * vc) >> 16);
      out[2] = clip((yv + cbu * uc) >> 16);
      out[3] = 255;
    }
  }
}

}  // namespace

void I420ToRgba(YuvMatrix m, const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v,
                int vStride, uint8_t* dst, int dstStride, int width, int height) {
  if (!m.fullRange) {
    LimitedI420ToRgba(m.bt709, y, yStride, u, uStride, v, vStride, dst, dstStride, width, height);
  } else if (m.bt709) {
    // RGBA is ARGB with the channels mirrored: swap U and V and use the mirrored matrix.
    libyuv::I420ToARGBMatrix(y, yStride, v, vStride, u, uStride, dst, dstStride, &libyuv::kYvuF709Constants, width,
                             height);
  } else {
    libyuv::J420ToABGR(y, yStride, u, uStride, v, vStride, dst, dstStride, width, height);
  }
}

void RgbaToI420(YuvMatrix m, const uint8_t* src, int srcStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                uint8_t* v, int vStride, int width, int height) {
  if (m.bt709) {
    std::vector<uint8_t> bgra(size_t(width) * 4 * size_t(height));
    libyuv::ABGRToARGB(src, srcStride, bgra.data(), width * 4, width, height);
    zor::ArgbToI420Bt709(bgra.data(), width * 4, y, yStride, u, uStride, v, vStride, width, height, m.fullRange);
  } else if (m.fullRange) {
    libyuv::ABGRToJ420(src, srcStride, y, yStride, u, uStride, v, vStride, width, height);
  } else {
    libyuv::ABGRToI420(src, srcStride, y, yStride, u, uStride, v, vStride, width, height);
  }
}

bool IsBt709(AVColorSpace colorSpace) { return colorSpace == AVCOL_SPC_BT709; }

std::shared_ptr<AVFrame> NewAVFrame2(int width, int height, AVPixelFormat format, AVColorSpace colorSpace,
                                     AVColorRange colorRange) {
  std::shared_ptr<AVFrame> frame;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (desc && (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) {
    // A hardware frame gets its planes from the pixel buffer put into it later.
    frame = zor::NewAVFrame();
    frame->width = width;
    frame->height = height;
    frame->format = format;
  } else {
    frame = zor::NewAVFrame(width, height, format, 32);
  }
  if (!frame) return nullptr;
  frame->colorspace = colorSpace;
  frame->color_range = colorRange;
  return frame;
}

bool AVFrameToRGBA(const std::shared_ptr<AVFrame>& frame, uint8_t* dst, int dstStride) {
  AVFrame* f = frame.get();
  const int w = f->width, h = f->height;
  const YuvMatrix m = YuvMatrixOf(f);
  switch (f->format) {
    case AV_PIX_FMT_BGRA:
      libyuv::ARGBToABGR(f->data[0], f->linesize[0], dst, dstStride, w, h);
      return true;
    case AV_PIX_FMT_RGBA:
      CopyRows(f->data[0], f->linesize[0], dst, dstStride, w * 4, h);
      return true;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      I420ToRgba(m, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], dst,
                 dstStride, w, h);
      return true;
    case AV_PIX_FMT_GRAY8:
      libyuv::J400ToARGB(f->data[0], f->linesize[0], dst, dstStride, w, h);
      return true;
    default:
      break;
  }
  AVPixelFormat tempFormat;
  if (Is422Or444(f->format)) {
    LOG(1) << " yuvj422/444p line size [" << f->linesize[0] << "," << f->linesize[1] << "," << f->linesize[2] << ")";
    tempFormat = AV_PIX_FMT_YUVJ420P;
  } else if (IsFormat(f->format, {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21})) {
    tempFormat = AV_PIX_FMT_YUV420P;
  } else {
    LOG(3) << "yuv to rgba format not support: " << PixelFormatName(f->format);
    return false;
  }
  auto temp = zor::NewAVFrame(w, h, tempFormat, 32);
  if (!temp) {
    LOG(3) << "yuv to rgba temporary frame failed";
    return false;
  }
  AVFrame* t = temp.get();
  if (Is444(f->format)) {
    libyuv::I444ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                       t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2], t->linesize[2], w, h);
  } else if (Is422Or444(f->format)) {
    libyuv::I422ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                       t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2], t->linesize[2], w, h);
  } else if (f->format == AV_PIX_FMT_NV12) {
    libyuv::NV12ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], t->data[0], t->linesize[0],
                       t->data[1], t->linesize[1], t->data[2], t->linesize[2], w, h);
  } else {
    libyuv::NV21ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], t->data[0], t->linesize[0],
                       t->data[1], t->linesize[1], t->data[2], t->linesize[2], w, h);
  }
  I420ToRgba(m, t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2], t->linesize[2], dst, dstStride,
             w, h);
  return true;
}

void AVFrameToRGBA(const std::shared_ptr<AVFrame>& frame, std::shared_ptr<AVFrame>& dst) {
  dst = zor::NewAVFrame(frame->width, frame->height, AV_PIX_FMT_RGBA, 32);
  if (!dst) {
    LOG(3) << "AVFrameToRGBA frame alloc failed";
    return;
  }
  if (!AVFrameToRGBA(frame, dst->data[0], dst->linesize[0])) LOG(3) << "AVFrameToRGBA convert failed";
}

bool RGBADataToAVFrameData(const uint8_t* rgbaData, int stride, const std::shared_ptr<AVFrame>& frame) {
  CHECK(frame != nullptr) << " frame null";
  CHECK(rgbaData != nullptr) << " rgbaData nullptr";
  AVFrame* f = frame.get();
  const int w = f->width, h = f->height;
  const YuvMatrix m = YuvMatrixOf(f);
  switch (f->format) {
    case AV_PIX_FMT_BGRA:
      libyuv::ABGRToARGB(rgbaData, stride, f->data[0], f->linesize[0], w, h);
      return true;
    case AV_PIX_FMT_RGBA:
      CopyRows(rgbaData, stride, f->data[0], f->linesize[0], w * 4, h);
      return true;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      RgbaToI420(m, rgbaData, stride, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                 f->linesize[2], w, h);
      return true;
    default:
      break;
  }
  const bool nv = IsFormat(f->format, {AV_PIX_FMT_NV12, AV_PIX_FMT_NV21});
  if (!nv && !Is422Or444(f->format)) {
    LOG(3) << "RGBACVMatToAVFrameData format not support: " << PixelFormatName(f->format);
    return false;
  }
  if (!nv) LOG(3) << " rgba to i420 then i420 to 422/444 for " << PixelFormatName(f->format);
  auto temp = zor::NewAVFrame(w, h, AV_PIX_FMT_YUV420P, 32);
  if (!temp) {
    LOG(3) << "rgba to yuv temporary frame failed";
    return false;
  }
  AVFrame* t = temp.get();
  RgbaToI420(m, rgbaData, stride, t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2],
             t->linesize[2], w, h);
  if (Is444(f->format)) {
    libyuv::I420ToI444(t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2], t->linesize[2],
                       f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], w, h);
  } else if (!nv) {
    libyuv::I420ToI422(t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2], t->linesize[2],
                       f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], w, h);
  } else if (f->format == AV_PIX_FMT_NV12) {
    libyuv::I420ToNV12(t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2], t->linesize[2],
                       f->data[0], f->linesize[0], f->data[1], f->linesize[1], w, h);
  } else {
    libyuv::I420ToNV21(t->data[0], t->linesize[0], t->data[1], t->linesize[1], t->data[2], t->linesize[2],
                       f->data[0], f->linesize[0], f->data[1], f->linesize[1], w, h);
  }
  return true;
}

bool RGBACVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame) {
  CHECK(frame != nullptr) << " frame null";
  CHECK(mat.cols == frame->width) << " width mismatch(" << mat.cols << " != " << frame->width << ")";
  CHECK(mat.rows == frame->height) << " height mismatch(" << mat.rows << " != " << frame->height << ")";
  if (frame->format != AV_PIX_FMT_VIDEOTOOLBOX) return RGBADataToAVFrameData(mat.data, int(mat.step[0]), frame);
  cv::Mat bgra;
  cv::cvtColor(mat, bgra, cv::COLOR_RGBA2BGRA);
  return FillPixelBufferFrame(bgra, frame);
}

bool AVFrameToCVMatI420(const std::shared_ptr<AVFrame>& frame, cv::Mat& mat) {
  AVFrame* f = frame.get();
  const int w = f->width, h = f->height;
  const int format = f->format;
  const bool rgb = IsFormat(format, {AV_PIX_FMT_RGBA, AV_PIX_FMT_BGRA});
  if (!rgb && !IsFormat(format, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P,
                                 AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21})) {
    LOG(3) << "AVFrameToCVMatI420 format not support: " << PixelFormatName(format);
    return false;
  }
  if (w <= 0 || h <= 0 || w % 2 || h % 2) {
    LOG(3) << "AVFrameToCVMatI420 needs an even size, got " << w << "x" << h;
    return false;
  }
  mat.create(h * 3 / 2, w, CV_8UC1);
  uint8_t* y = mat.data;
  uint8_t* u = y + w * h;
  uint8_t* v = y + w * h * 5 / 4;
  const int cs = w / 2;
  if (rgb) {
    LOG(3) << " error rgba AVFrameToCVMatI420  format " << PixelFormatName(format);
    if (format == AV_PIX_FMT_RGBA)
      libyuv::ABGRToI420(f->data[0], f->linesize[0], y, w, u, cs, v, cs, w, h);
    else
      libyuv::ARGBToI420(f->data[0], f->linesize[0], y, w, u, cs, v, cs, w, h);
    return true;
  }
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      libyuv::I420Copy(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], y, w, u,
                       cs, v, cs, w, h);
      break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      libyuv::I444ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], y, w,
                         u, cs, v, cs, w, h);
      break;
    case AV_PIX_FMT_YUVJ422P:
      libyuv::I422ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], y, w,
                         u, cs, v, cs, w, h);
      break;
    case AV_PIX_FMT_NV12:
      libyuv::NV12ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], y, w, u, cs, v, cs, w, h);
      break;
    default:
      libyuv::NV21ToI420(f->data[0], f->linesize[0], f->data[1], f->linesize[1], y, w, u, cs, v, cs, w, h);
      break;
  }
  return true;
}

bool YUVI420CVMatToAVFrameData(const cv::Mat& mat, const std::shared_ptr<AVFrame>& frame) {
  CHECK(frame != nullptr) << " frame null";
  AVFrame* f = frame.get();
  const int w = f->width, h = f->height;
  if (w <= 0 || h <= 0 || w % 2 || h % 2) {
    LOG(3) << "YUVI420CVMatToAVFrameData needs an even size, got " << w << "x" << h;
    return false;
  }
  CHECK(mat.rows > 0) << " error mat rows " << mat.rows;
  CHECK(mat.cols > 0) << " error mat cols " << mat.cols;
  CHECK(mat.cols == f->width) << "yuv width mismatch(" << mat.cols << " != " << f->width << ")";
  CHECK(2 * mat.rows / 3 == f->height) << "yuv height mismatch( " << 2 * mat.rows / 3 << " != " << f->height << ")";
  const uint8_t* y = mat.data;
  const uint8_t* u = y + w * h;
  const uint8_t* v = y + w * h * 5 / 4;
  const int cs = w / 2;
  switch (f->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      libyuv::I420Copy(y, w, u, cs, v, cs, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                       f->linesize[2], w, h);
      return true;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
      libyuv::I420ToI444(y, w, u, cs, v, cs, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                         f->linesize[2], w, h);
      return true;
    case AV_PIX_FMT_YUVJ422P:
      libyuv::I420ToI422(y, w, u, cs, v, cs, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2],
                         f->linesize[2], w, h);
      return true;
    case AV_PIX_FMT_NV12:
      libyuv::I420ToNV12(y, w, u, cs, v, cs, f->data[0], f->linesize[0], f->data[1], f->linesize[1], w, h);
      return true;
    case AV_PIX_FMT_NV21:
      libyuv::I420ToNV21(y, w, u, cs, v, cs, f->data[0], f->linesize[0], f->data[1], f->linesize[1], w, h);
      return true;
    case AV_PIX_FMT_RGBA:
      LOG(3) << " error yuv to rgba?";
      libyuv::I420ToABGR(y, w, u, cs, v, cs, f->data[0], f->linesize[0], w, h);
      return true;
    case AV_PIX_FMT_BGRA:
      LOG(3) << " error yuv to rgba?";
      libyuv::I420ToARGB(y, w, u, cs, v, cs, f->data[0], f->linesize[0], w, h);
      return true;
    case AV_PIX_FMT_VIDEOTOOLBOX: {
      cv::Mat bgra;
      cv::cvtColor(mat, bgra, cv::COLOR_YUV2BGRA_I420);
      return FillPixelBufferFrame(bgra, frame);
    }
    default:
      LOG(3) << "YUVI420CVMatToAVFrameData jpeg rang format not support: " << PixelFormatName(f->format);
      return false;
  }
}

void IFrameUtil::SetFrameColorSpaceAndRange(AVColorSpace colorSpace, AVColorRange colorRange) {
  colorSpace_ = colorSpace;
  colorRange_ = colorRange;
}

void IFrameUtil::UpdateColorRangeAndSpace(const std::shared_ptr<AVFrame>& frame) const {
  if (!colorSpace_ || !colorRange_) return;
  frame->colorspace = *colorSpace_;
  frame->color_range = *colorRange_;
}

}  // namespace wrex
