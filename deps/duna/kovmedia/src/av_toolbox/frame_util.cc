#include "av_toolbox/frame_util.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "av_toolbox/av_error.h"
#include "llog.h"

namespace zor {

namespace {

void FreeFrame(AVFrame* frame) { av_frame_free(&frame); }

std::shared_ptr<AVFrame> Own(AVFrame* frame) {
  if (!frame) return nullptr;
  return std::shared_ptr<AVFrame>(frame, &FreeFrame);
}

// Rows of a plane: the height, shifted down (rounding up) for chroma planes.
int PlaneRows(const AVPixFmtDescriptor* desc, int height, int plane) {
  if (plane == 0) return height;
  return -((-height) >> desc->log2_chroma_h);
}

// Row length and row count of a plane; false when either is not positive.
bool PlaneShape(AVPixelFormat format, int width, int height, int plane, int* row_bytes, int* rows) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  if (!desc) return false;
  *row_bytes = av_image_get_linesize(format, width, plane);
  *rows = PlaneRows(desc, height, plane);
  return *row_bytes > 0 && *rows > 0;
}

bool CopySoftwarePlane(AVFrame* frame, uint8_t* dst, int plane, int dst_linesize) {
  int row_bytes = 0, rows = 0;
  if (!frame->data[plane] || !PlaneShape(AVPixelFormat(frame->format), frame->width, frame->height, plane, &row_bytes,
                                         &rows))
    return false;
  av_image_copy_plane(dst, dst_linesize > 0 ? dst_linesize : row_bytes, frame->data[plane], frame->linesize[plane],
                      row_bytes, rows);
  return true;
}

constexpr OSType kPixelFormat32RGBA = ('R' << 24) | ('G' << 16) | ('B' << 8) | 'A';

// Pixel-buffer types as copied into software frames.
bool CopyFormatOf(OSType type, AVPixelFormat* format, AVColorRange* range) {
  switch (type) {
    case kCVPixelFormatType_422YpCbCr8: *format = AV_PIX_FMT_UYVY422; *range = AVCOL_RANGE_UNSPECIFIED; return true;
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange: *format = AV_PIX_FMT_NV12; *range = AVCOL_RANGE_JPEG; return true;
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange: *format = AV_PIX_FMT_NV12; *range = AVCOL_RANGE_MPEG; return true;
    case kCVPixelFormatType_32BGRA: *format = AV_PIX_FMT_BGRA; *range = AVCOL_RANGE_UNSPECIFIED; return true;
    case kCVPixelFormatType_420YpCbCr8Planar: *format = AV_PIX_FMT_YUV420P; *range = AVCOL_RANGE_UNSPECIFIED; return true;
    default: return false;
  }
}

// Pixel-buffer types as seen through VideoToolbox frames; RGB types leave the range alone.
bool FrameFormatOf(OSType type, AVPixelFormat* format, AVColorRange* range) {
  switch (type) {
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange: *format = AV_PIX_FMT_NV12; *range = AVCOL_RANGE_JPEG; return true;
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange: *format = AV_PIX_FMT_NV12; *range = AVCOL_RANGE_MPEG; return true;
    case kCVPixelFormatType_32BGRA: *format = AV_PIX_FMT_BGRA; return true;
    case kPixelFormat32RGBA: *format = AV_PIX_FMT_RGBA; return true;
    case kCVPixelFormatType_420YpCbCr8PlanarFullRange: *format = AV_PIX_FMT_YUVJ420P; *range = AVCOL_RANGE_JPEG; return true;
    case kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange: *format = AV_PIX_FMT_P010LE; *range = AVCOL_RANGE_MPEG; return true;
    case kCVPixelFormatType_420YpCbCr10BiPlanarFullRange: *format = AV_PIX_FMT_P010LE; *range = AVCOL_RANGE_JPEG; return true;
    case kCVPixelFormatType_420YpCbCr8Planar: *format = AV_PIX_FMT_YUV420P; *range = AVCOL_RANGE_MPEG; return true;
    default: return false;
  }
}

void ReleasePixelBuffer(void*, uint8_t* data) { CVPixelBufferRelease(reinterpret_cast<CVPixelBufferRef>(data)); }

bool CopyPixelBufferPlane(CVPixelBufferRef buffer, uint8_t* dst, int plane, int dst_linesize) {
  const OSType type = CVPixelBufferGetPixelFormatType(buffer);
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  if (!FrameFormatOf(type, &format, &range)) {
    LOG(3) << "pixel format not support: " << type;
    return false;
  }
  int row_bytes = 0, rows = 0;
  if (!PlaneShape(format, int(CVPixelBufferGetWidth(buffer)), int(CVPixelBufferGetHeight(buffer)), plane, &row_bytes,
                  &rows))
    return false;
  if (CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly) != kCVReturnSuccess) {
    LOG(3) << "Error locking the pixel buffer.";
    return false;
  }
  const uint8_t* src = nullptr;
  int src_linesize = 0;
  if (CVPixelBufferIsPlanar(buffer)) {
    if (size_t(plane) < CVPixelBufferGetPlaneCount(buffer)) {
      src = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, size_t(plane)));
      src_linesize = int(CVPixelBufferGetBytesPerRowOfPlane(buffer, size_t(plane)));
    }
  } else if (plane == 0) {
    src = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    src_linesize = int(CVPixelBufferGetBytesPerRow(buffer));
  }
  if (src) av_image_copy_plane(dst, dst_linesize > 0 ? dst_linesize : row_bytes, src, src_linesize, row_bytes, rows);
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return src != nullptr;
}

}  // namespace

std::shared_ptr<AVFrame> NewAVFrame() {
  AVFrame* frame = av_frame_alloc();
  CHECK(frame != nullptr) << "alloc frame nullptr";
  return Own(frame);
}

std::shared_ptr<AVFrame> NewAVFrame(int width, int height, AVPixelFormat format, int align) {
  auto frame = NewAVFrame();
  frame->width = width;
  frame->height = height;
  frame->format = format;
  int ret = av_frame_get_buffer(frame.get(), align);
  if (ret < 0) {
    LOG(3) << "alloc video frame buffer failed, " << width << "x" << height << " format:" << int(format) << ", "
           << FFmpegErrorToString(ret);
    return nullptr;
  }
  return frame;
}

std::shared_ptr<AVFrame> NewAudioFrame(uint64_t channel_layout, int sample_rate, int nb_samples,
                                       AVSampleFormat format) {
  auto frame = NewAVFrame();
  frame->format = format;
  frame->sample_rate = sample_rate;
  frame->nb_samples = nb_samples;
  int ret = av_channel_layout_from_mask(&frame->ch_layout, channel_layout);
  if (ret >= 0) ret = av_frame_get_buffer(frame.get(), 1);
  if (ret < 0) {
    LOG(3) << "alloc audio frame buffer failed, layout:" << channel_layout << " samples:" << nb_samples << ", "
           << FFmpegErrorToString(ret);
    return nullptr;
  }
  av_samples_set_silence(frame->extended_data, 0, nb_samples, frame->ch_layout.nb_channels, format);
  return frame;
}

uint64_t ChannelLayoutMask(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) return layout.u.mask;
  AVChannelLayout def;
  av_channel_layout_default(&def, layout.nb_channels);
  const uint64_t mask = def.order == AV_CHANNEL_ORDER_NATIVE ? def.u.mask : 0;
  av_channel_layout_uninit(&def);
  return mask;
}

std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame) {
  if (!frame) {
    LOG(2) << "clone null avframe?";
    return nullptr;
  }
  auto clone = Own(av_frame_clone(frame.get()));
  if (!clone) LOG(3) << "clone avframe failed";
  return clone;
}

std::shared_ptr<AVFrame> CopyCVPixelBufferToFrame(CVPixelBufferRef buffer, int align) {
  if (!buffer) return nullptr;
  auto frame = NewAVFrame();
  const OSType type = CVPixelBufferGetPixelFormatType(buffer);
  AVPixelFormat format = AV_PIX_FMT_NONE;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  if (!CopyFormatOf(type, &format, &range)) {
    LOG(3) << "Unsupported pixel format:" << type;
    return nullptr;
  }
  frame->format = format;
  frame->color_range = range;
  frame->width = int(CVPixelBufferGetWidth(buffer));
  frame->height = int(CVPixelBufferGetHeight(buffer));
  if (av_frame_get_buffer(frame.get(), align) < 0) return nullptr;
  if (CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly) != kCVReturnSuccess) {
    LOG(3) << "Error locking the pixel buffer.";
    return nullptr;
  }
  const uint8_t* src[4] = {nullptr, nullptr, nullptr, nullptr};
  int src_linesize[4] = {0, 0, 0, 0};
  if (CVPixelBufferIsPlanar(buffer)) {
    const size_t planes = std::min<size_t>(CVPixelBufferGetPlaneCount(buffer), 4);
    for (size_t i = 0; i < planes; ++i) {
      src[i] = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, i));
      src_linesize[i] = int(CVPixelBufferGetBytesPerRowOfPlane(buffer, i));
    }
  } else {
    src[0] = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    src_linesize[0] = int(CVPixelBufferGetBytesPerRow(buffer));
  }
  av_image_copy(frame->data, frame->linesize, src, src_linesize, format, frame->width, frame->height);
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return frame;
}

std::shared_ptr<AVFrame> RefCVPixelBufferToFrame(CVPixelBufferRef buffer) {
  auto frame = NewAVFrame();
  frame->format = AV_PIX_FMT_VIDEOTOOLBOX;
  if (buffer) {
    frame->width = int(CVPixelBufferGetWidth(buffer));
    frame->height = int(CVPixelBufferGetHeight(buffer));
  }
  frame->buf[0] = av_buffer_create(reinterpret_cast<uint8_t*>(buffer), 8, &ReleasePixelBuffer, nullptr,
                                   AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) return nullptr;
  frame->data[3] = reinterpret_cast<uint8_t*>(buffer);
  return frame;
}

bool VideoFrameSwFormat(AVFrame* frame, AVPixelFormat* format, AVColorRange* range) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (!desc) return false;
  if (!(desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) {
    *format = AVPixelFormat(frame->format);
    *range = frame->color_range;
    return true;
  }
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX) {
    if (!frame->data[3]) return false;
    const OSType type = CVPixelBufferGetPixelFormatType(reinterpret_cast<CVPixelBufferRef>(frame->data[3]));
    if (!FrameFormatOf(type, format, range)) {
      LOG(3) << "pixel format not support: " << type;
      return false;
    }
    return true;
  }
  if (frame->format == AV_PIX_FMT_CUDA) {
    if (!frame->hw_frames_ctx) return false;
    *range = frame->color_range;
    *format = reinterpret_cast<AVHWFramesContext*>(frame->hw_frames_ctx->data)->sw_format;
    return true;
  }
  return false;
}

bool CopyVideoPlane(AVFrame* frame, uint8_t* dst, int plane, int dst_linesize) {
  if (plane < 0 || plane >= 3) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return CopySoftwarePlane(frame, dst, plane, dst_linesize);
  if (frame->format == AV_PIX_FMT_VIDEOTOOLBOX && frame->data[3])
    return CopyPixelBufferPlane(reinterpret_cast<CVPixelBufferRef>(frame->data[3]), dst, plane, dst_linesize);
  LOG(3) << "copy frame plane is not support, format: " << (desc ? desc->name : "null");
  return false;
}

std::shared_ptr<AVFrame> CopyCUDAFrameToHost(const std::shared_ptr<AVFrame>& frame) {
  if (!frame) return nullptr;
  auto host = NewAVFrame();
  int ret = av_hwframe_transfer_data(host.get(), frame.get(), 0);
  if (ret < 0) {
    LOG(3) << "Error transferring hardware frame to system memory, " << ret;
    return nullptr;
  }
  av_frame_copy_props(host.get(), frame.get());
  return host;
}

}  // namespace zor

namespace kovmedia {

std::shared_ptr<AVFrame> NewAVFrame() {
  AVFrame* frame = av_frame_alloc();
  if (!frame) return nullptr;
  return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

}  // namespace kovmedia
