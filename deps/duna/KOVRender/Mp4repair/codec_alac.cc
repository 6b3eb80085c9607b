#include "codec_alac.h"

#include "av_toolbox/kov_packet.h"
#include "ffmpeg_helpers.h"
#include "llog.h"
#include "log_level.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {

MatchResult ALACCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context) throw std::string("Missing context for alac codec.");
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  auto frame = NewFrame();
  if (!frame || !frame.get()) throw std::string("Could not create AVFrame");
  auto packet = zor::NewPacket();
  packet->data = const_cast<uint8_t*>(buf);
  packet->size = len;
  // One decode call straight on the scan bytes; how far it read is the frame's length.
  int got = 0;
  int decoded = DecodeAudioConsumed(context, frame.get(), &got, packet.get());
  packet->data = nullptr;
  packet->size = 0;
  int64_t bits = AlacFrameBits(context);
  if (bits < 0) bits = 0;
  LOG(1) << "Alac length in bits: " << bits << " in bytes: " << ((bits - 1) / 8 + 1) << "\n";
  // Bytes the decoder refuses, or that decode to another channel count, are no ALAC frame.
  bool plausible = decoded >= 0 && got && frame->ch_layout.nb_channels == context->ch_layout.nb_channels;
  if (bits >= 89 && plausible) {
    r.length = static_cast<uint32_t>((bits - 1) / 8 + 1);
    r.chance = 10000;
    // A frame stored without compression (its header's escape flag) is raw samples that any
    // bytes pass for, length-prefixed video included: it only wins where nothing else matches.
    if (len >= 3 && ((buf[2] >> 1) & 1)) r.chance = 1;
  }
  return r;
}

}  // namespace mp4repair
}  // namespace zor
