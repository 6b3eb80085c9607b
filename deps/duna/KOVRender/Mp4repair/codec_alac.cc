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
  // One decode call straight on the scan bytes; its outcome is not examined, only how far it read.
  int got = 0;
  DecodeAudioConsumed(context, frame.get(), &got, packet.get());
  packet->data = nullptr;
  packet->size = 0;
  int64_t bits = AlacFrameBits(context);
  if (bits < 0) bits = 0;
  LOG(1) << "Alac length in bits: " << bits << " in bytes: " << ((bits - 1) / 8 + 1) << "\n";
  if (bits >= 89) {
    r.length = static_cast<uint32_t>((bits - 1) / 8 + 1);
    r.chance = 10000;
  }
  return r;
}

}  // namespace mp4repair
}  // namespace zor
