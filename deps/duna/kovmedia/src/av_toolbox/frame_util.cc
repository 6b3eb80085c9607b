#include "av_toolbox/frame_util.h"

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

bool CopySoftwarePlane(AVFrame* frame, uint8_t* dst, int plane, int dst_linesize) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (!desc || !frame->data[plane]) return false;
  int row_bytes = av_image_get_linesize(AVPixelFormat(frame->format), frame->width, plane);
  if (row_bytes <= 0) return false;
  int rows = PlaneRows(desc, frame->height, plane);
  if (rows <= 0) return false;
  av_image_copy_plane(dst, dst_linesize > 0 ? dst_linesize : row_bytes, frame->data[plane], frame->linesize[plane],
                      row_bytes, rows);
  return true;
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

std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame) {
  if (!frame) {
    LOG(2) << "clone null avframe?";
    return nullptr;
  }
  auto clone = Own(av_frame_clone(frame.get()));
  if (!clone) LOG(3) << "clone avframe failed";
  return clone;
}

bool VideoFrameSwFormat(AVFrame* frame, AVPixelFormat* format, AVColorRange* range) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  if (!desc) return false;
  if (!(desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) {
    *format = AVPixelFormat(frame->format);
    *range = frame->color_range;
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
