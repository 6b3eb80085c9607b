#include "codec_mp4a.h"

#include <algorithm>


#include "ffmpeg_helpers.h"
#include "av_toolbox/kov_packet.h"
#include "llog.h"
#include "log_level.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {

MP4ACodec::MP4ACodec() { ResetPacket(); }

void MP4ACodec::ResetPacket() {
  frame = NewFrame();
  if (!frame || !frame.get()) throw std::string("Could not create AVFrame");
  packet = zor::NewPacket();
}

void MP4ACodec::Clear() { Codec::Clear(); }

int MP4ACodec::DecodeOnce() {
  int got = 0;
  return DecodeAudioConsumed(context, frame.get(), &got, packet.get());
}

void MP4ACodec::ResetState() {
  if (context && packet->size > 0 && packet->data) {
    ScopedAvLogLevel quiet(AV_LOG_PANIC);
    for (int i = 0; i < 4; i++) {
      int a = DecodeOnce();
      if (a <= 0) break;
      a = std::min(a, packet->size);
      packet->data += a;
      packet->size -= a;
      if (packet->size <= 0) break;
    }
  }
  ResetPacket();
}

MatchResult MP4ACodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context || len <= 0) return r;
  if (len >= 6 && ((buf[4] == 0x3E && buf[5] == 0x64) || (buf[4] == 0xEE && buf[5] == 0x1B))) {
    r.chance = 32000;
    LOG(2) << "mp4a: accepted by the padding-byte rule.\n";
  }
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  packet->data = const_cast<uint8_t*>(buf);
  // The pending count never reaches beyond the bytes available here.
  if (packet->size <= 0 || packet->size > len) packet->size = len;

  int a = DecodeOnce();
  if (a < 0) {
    ResetPacket();
    return r;
  }
  if (a <= 31) {
    a = std::min(a, packet->size);
    packet->data += a;
    packet->size -= a;
    a = DecodeOnce();
    if (a < 0) {
      ResetPacket();
      return r;
    }
  }
  int samples = 0;
  int n = frame->nb_samples;
  if (n > 0 && a > 0) {
    samples = n;
  } else {
    int again = DecodeOnce();
    if (again < 0) {
      samples = std::max(n, 0);
    } else {
      if (a == 0) a = again;
      samples = n > 0 ? n : std::max(frame->nb_samples, 0);
    }
  }
  if (a == len) {
    LOG(2) << "Codec can't determine length of the packet.";
    r.chance = 4;
    a = 0;
  } else if (a == 6) {
    r.chance = 32000;
  } else if (a < 6) {
    return r;
  } else if (a >= 400) {
    r.chance = 100;
  } else {
    r.chance = 50;
  }
  packet->size = std::max(0, packet->size - a);
  r.duration = samples;
  r.length = static_cast<uint32_t>(a);
  return r;
}

MatchResult MP4ACodec::Search(const uint8_t* buf, int len, int maxscan) {
  for (int k = 0; k < maxscan && k < len; k++) {
    MatchResult r = Match(buf + k, len - k);
    if (r.chance > 0) {
      r.offset = k;
      return r;
    }
  }
  return MatchResult();
}

}  // namespace mp4repair
}  // namespace zor
