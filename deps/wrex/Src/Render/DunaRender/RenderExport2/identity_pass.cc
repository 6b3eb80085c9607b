/*
 * Decides whether drawing a frame through a flat model would change nothing, and if so builds the
 * output sample from the source on the CPU. DrawsAsIdentity must have accepted the sample before
 * IdentitySample is called, because the second does not repeat the checks on model, camera, size
 * or colour. IdentitySample then tries the cheapest way first: share all buffers, share the luma
 * and rearrange the chroma, or copy into a new frame. Each way stamps the new frame and leaves the
 * source's own fields alone.
 */
#include "identity_pass.h"

#include <cmath>
#include <utility>

#include <libyuv.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/macros.h>
}

#include "av_toolbox/frame_util.h"
#include "buffer_pools.h"
#include "plane_render_model.h"

namespace wrex::frender {

namespace {

// Besides equal formats, just the NV12 and YUV420P pair passes: both are 4:2:0 with 8-bit samples,
// so changing one into the other moves bytes without rounding.
bool Converts(int from, AVPixelFormat to) {
  if (from == to) return true;
  return (from == AV_PIX_FMT_NV12 && to == AV_PIX_FMT_YUV420P) || (from == AV_PIX_FMT_YUV420P && to == AV_PIX_FMT_NV12);
}

std::shared_ptr<AVFrame> NewFrame() {
  return std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
}

// Chroma buffers of converted frames (the passes of an export ask a size or two).
BufferPools& Chroma() {
  // One set of pools serves the whole process and is created on first use.
  static BufferPools pools;
  return pools;
}

// NV12 <-> YUV420P over the source's own luma: only the chroma is rearranged,
// into a pooled buffer. Null when the source's luma has no buffer to share.
std::shared_ptr<AVFrame> ConvertChroma(const AVFrame& src, AVPixelFormat read) {
  // The cast is there because the FFmpeg call takes a non-const frame; the source is not written
  // to.
  AVBufferRef* luma = av_frame_get_plane_buffer(const_cast<AVFrame*>(&src), 0);
  if (!luma) return nullptr;
  // Odd sizes round up, so a 5 pixel wide picture has 3 chroma columns.
  const int cw = (src.width + 1) / 2, ch = (src.height + 1) / 2;
  const bool toNv12 = read == AV_PIX_FMT_NV12;
  // Interleaved chroma needs two bytes per column. For width 1000, cw is 500: NV12 gets a stride
  // of 1024, YUV420P 512 for each plane.
  const int stride = toNv12 ? FFALIGN(2 * cw, 32) : FFALIGN(cw, 32);
  auto frame = NewFrame();
  if (!frame) return nullptr;
  // One buffer holds all the chroma; for YUV420P it has room for U followed by V, which is why
  // data[2] starts stride * ch bytes in.
  frame->buf[1] = Chroma().Get(size_t(stride) * ch * (toNv12 ? 1 : 2));
  // On a failed reference the frame's deleter gives back whatever it already holds, the pooled
  // buffer included.
  if (!frame->buf[1] || !(frame->buf[0] = av_buffer_ref(luma))) return nullptr;
  frame->format = read;
  frame->width = src.width;
  frame->height = src.height;
  // Taken from the source's pointer and not from the start of the buffer, so a picture that begins
  // inside its buffer keeps its offset.
  frame->data[0] = src.data[0];
  frame->linesize[0] = src.linesize[0];
  uint8_t* chroma = frame->buf[1]->data;
  if (toNv12) {
    frame->data[1] = chroma;
    frame->linesize[1] = stride;
    libyuv::MergeUVPlane(src.data[1], src.linesize[1], src.data[2], src.linesize[2], chroma, stride, cw, ch);
  } else {
    frame->data[1] = chroma;
    frame->data[2] = chroma + size_t(stride) * ch;
    frame->linesize[1] = frame->linesize[2] = stride;
    libyuv::SplitUVPlane(src.data[1], src.linesize[1], frame->data[1], stride, frame->data[2], stride, cw, ch);
  }
  frame->extended_data = frame->data;
  return frame;
}

}  // namespace

bool DrawsAsIdentity(const kovrender::RenderModel* model, const zor::MediaSample& sample, int width, int height,
                     AVPixelFormat read, const IFrameUtil& stamp) {
  // A null model also gives a null plane and is refused below.
  const auto* plane = dynamic_cast<const kovrender::PlaneRenderModel*>(model);
  if (!plane || !const_cast<kovrender::RenderModel*>(model)->GetPostFilters().empty()) return false;
  const kovrender::RenderModelType& type = plane->GetRenderModelType();
  // Whole turns count as unturned: 0, 360 and -720 pass, 90 does not.
  if (type.GetType() != kovrender::RenderModelType::PLANE || type.planeRotationDegree_ % 360 != 0 ||
      type.fixedBoxFilteringSize_ != 0.0f || type.fractionalBoxFilteringSize_ != 0)
    return false;
  const Torvik::OrthographicCamera& camera = *plane->Camera();
  if (camera.GetLeft() != -1.0f || camera.GetRight() != 1.0f || camera.GetBottom() != -1.0f || camera.GetTop() != 1.0f)
    return false;
  const AVFrame* frame = sample.GetFrame().get();
  // Hardware frames are refused because their pixels cannot be read through data[] here.
  if (!frame || !frame->data[0] || frame->hw_frames_ctx || frame->width != width || frame->height != height)
    return false;
  // A sample without meta counts as unturned, unmirrored and square.
  if (sample.meta && (std::fabs(sample.meta->rotation) > 1e-6 || sample.meta->mirrored)) return false;
  // Pixels not square are drawn to the picture's shown shape.
  if (sample.meta && std::fabs(sample.meta->pixelAspect - 1.0) > 1e-6) return false;
  // The colour the destination is stamped with. The draw reads and writes
  // BT.709 or else BT.601, full range or else limited: the same on both sides
  // is a copy.
  auto probe = NewFrame();
  // An empty frame without pixels, stamped just to read back which colour tags the output would
  // carry.
  if (!probe) return false;
  stamp.UpdateColorRangeAndSpace(probe);
  const auto bt709 = [](const AVFrame& f) { return f.colorspace == AVCOL_SPC_BT709; };
  const auto full = [](const AVFrame& f) { return f.color_range == AVCOL_RANGE_JPEG; };
  // Compares classes, not tags: a source with unspecified colour space and range matches a stamp
  // of BT.601 limited, as neither is BT.709 or full.
  if (probe->color_range == AVCOL_RANGE_UNSPECIFIED || bt709(*probe) != bt709(*frame) || full(*probe) != full(*frame))
    return false;
  return Converts(frame->format, read);
}

std::shared_ptr<zor::MediaSample> IdentitySample(const AVFrame& src, AVPixelFormat read, const IFrameUtil& stamp) {
  if (src.format == read && src.buf[0]) {
    // The picture only: the decoder's timestamps, side data and metadata stay behind.
    auto frame = NewFrame();
    if (!frame) return nullptr;
    frame->format = src.format;
    frame->width = src.width;
    frame->height = src.height;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
      // Each buffer gets its own reference, so the pixels outlive the source frame; a failure part
      // way releases those already taken.
      if (src.buf[i] && !(frame->buf[i] = av_buffer_ref(src.buf[i]))) return nullptr;
      frame->data[i] = src.data[i];
      frame->linesize[i] = src.linesize[i];
    }
    frame->extended_data = frame->data;
    stamp.UpdateColorRangeAndSpace(frame);
    return std::make_shared<zor::MediaSample>(frame);
  }
  if (src.format != read && Converts(src.format, read) && src.buf[0]) {
    if (auto frame = ConvertChroma(src, read)) {
      stamp.UpdateColorRangeAndSpace(frame);
      return std::make_shared<zor::MediaSample>(frame);
    }
  }
  // Reached when the source has no buffer to reference, or when ConvertChroma could not get a
  // buffer or frame.
  auto frame = zor::NewAVFrame(src.width, src.height, read, 32);
  if (!frame) return nullptr;
  stamp.UpdateColorRangeAndSpace(frame);
  const int w = src.width, h = src.height;
  // Stays -1 for a pair of formats no branch handles, so the caller gets null and not an unfilled
  // frame.
  int result = -1;
  if (src.format == read)
    result = av_frame_copy(frame.get(), &src);
  else if (src.format == AV_PIX_FMT_NV12 && read == AV_PIX_FMT_YUV420P)
    result = libyuv::NV12ToI420(src.data[0], src.linesize[0], src.data[1], src.linesize[1], frame->data[0],
                                frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                                frame->linesize[2], w, h);
  else if (src.format == AV_PIX_FMT_YUV420P && read == AV_PIX_FMT_NV12)
    result = libyuv::I420ToNV12(src.data[0], src.linesize[0], src.data[1], src.linesize[1], src.data[2],
                                src.linesize[2], frame->data[0], frame->linesize[0], frame->data[1],
                                frame->linesize[1], w, h);
  if (result < 0) return nullptr;
  return std::make_shared<zor::MediaSample>(frame);
}

}  // namespace wrex::frender
