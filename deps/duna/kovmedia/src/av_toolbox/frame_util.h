// Making, cloning and copying FFmpeg frames; every frame handed out is owned
// by a shared pointer that frees it with av_frame_free.
#pragma once

#include <CoreVideo/CoreVideo.h>

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace zor {

// Empty frame; stops the process when memory runs out.
std::shared_ptr<AVFrame> NewAVFrame();
// Video frame with buffers (align 0 lets FFmpeg choose); null when the
// buffers cannot be allocated.
std::shared_ptr<AVFrame> NewAVFrame(int width, int height, AVPixelFormat format, int align);
// Audio frame of silence, buffers aligned to 1; null on failure.
std::shared_ptr<AVFrame> NewAudioFrame(uint64_t channel_layout, int sample_rate, int nb_samples,
                                       AVSampleFormat format);
// The layout's channel mask; a layout without a native order gives the default
// mask of its channel count (0 when there is none).
uint64_t ChannelLayoutMask(const AVChannelLayout& layout);
// New references to the same buffers with the properties copied.
std::shared_ptr<AVFrame> CloneAVFrame(const std::shared_ptr<AVFrame>& frame);
// A software frame holding a copy of the pixel buffer's image; null on failure.
std::shared_ptr<AVFrame> CopyCVPixelBufferToFrame(CVPixelBufferRef buffer, int align);
// A VideoToolbox frame wrapping the pixel buffer; takes over one reference of
// the caller, released when the frame's last buffer reference goes.
std::shared_ptr<AVFrame> RefCVPixelBufferToFrame(CVPixelBufferRef buffer);
// Software pixel format and colour range, also of hardware frames.
bool VideoFrameSwFormat(AVFrame* frame, AVPixelFormat* format, AVColorRange* range);
// Copies one plane (0..2) into dst; dst_linesize <= 0 packs the rows.
bool CopyVideoPlane(AVFrame* frame, uint8_t* dst, int plane, int dst_linesize);
// Downloads a hardware frame into a new software frame.
std::shared_ptr<AVFrame> CopyCUDAFrameToHost(const std::shared_ptr<AVFrame>& frame);

}  // namespace zor

namespace kovmedia {

// Empty frame without the out-of-memory stop: null when allocation fails.
std::shared_ptr<AVFrame> NewAVFrame();

}  // namespace kovmedia
