/*
 * Thin wrappers around FFmpeg calls that keep frame ownership and parameter set buffers out of the
 * callers' hands.
 */
#include "ffmpeg_helpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavcodec/extradata_parse.h>
}

namespace zor {
namespace mp4repair {

// The last owner frees the frame together with the buffers it references. A failed allocation
// yields an empty pointer, which callers must check.
std::shared_ptr<AVFrame> NewFrame() {
  return std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
}

// Returns 1 with both outputs set, 0 where no usable SPS was found, or FFmpeg's negative error;
// the outputs are untouched unless it returns 1.
int ReadH264Sps(const uint8_t* extradata, int size, int32_t* frameNumBits, bool* fieldPicAllowed) {
  // Any zero-filled memory serves as the parser's log context.
  static const AVClass* const kNoClass = nullptr;
  AVBufferRef* sps = nullptr;
  AVBufferRef* pps = nullptr;
  int ret = av_h264_extradata_parse(const_cast<AVClass**>(&kNoClass), extradata, size, &sps, &pps);
  int result = 0;
  if (ret < 0) {
    result = ret;
  } else if (sps) {
    AVH264SPSInfo info;
    if (av_h264_sps_get_info(sps, &info) == 0) {
      *frameNumBits = info.log2_max_frame_num;
      *fieldPicAllowed = info.frame_mbs_only_flag == 0;
      result = 1;
    }
  }
  // Reached on each path, failures included; unreferencing a null buffer does nothing.
  av_buffer_unref(&sps);
  av_buffer_unref(&pps);
  return result;
}

int DecodeAudioConsumed(AVCodecContext* context, AVFrame* frame, int* gotFrame, AVPacket* packet) {
  return av_decode_audio_consumed(context, frame, gotFrame, packet);
}

int AlacFrameBits(const AVCodecContext* context) {
  return av_alac_get_frame_bits(context);
}

}  // namespace mp4repair
}  // namespace zor
