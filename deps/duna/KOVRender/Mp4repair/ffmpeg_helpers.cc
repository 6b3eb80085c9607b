#include "ffmpeg_helpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace zor {
namespace mp4repair {

std::shared_ptr<AVFrame> NewFrame() {
  return std::shared_ptr<AVFrame>(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
}

int ReadH264Sps(const uint8_t* extradata, int size, int32_t* frameNumBits, bool* fieldPicAllowed) {
#ifdef ZOR_HAVE_EXTRADATA_PARSE
  // TODO
  return 0;
#else
  (void)extradata;
  (void)size;
  (void)frameNumBits;
  (void)fieldPicAllowed;
  return AVERROR(ENOSYS);
#endif
}

int DecodeAudioConsumed(AVCodecContext* context, AVFrame* frame, int* gotFrame, AVPacket* packet) {
#ifdef ZOR_HAVE_AUDIO_CONSUMED
  return avcodec_decode_audio_consumed(context, frame, gotFrame, packet);
#else
  (void)context;
  (void)frame;
  (void)gotFrame;
  (void)packet;
  return AVERROR(ENOSYS);
#endif
}

}  // namespace mp4repair
}  // namespace zor
