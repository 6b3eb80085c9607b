#include "codec_mp4v.h"

#include "ffmpeg_helpers.h"
#include "av_toolbox/kov_packet.h"
#include "log_level.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace zor {
namespace mp4repair {
namespace {
bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xB6 || p[3] == 0xB3); }
// A sample ends where the next picture's headers or VOP begin, after its own VOP.
uint32_t SampleLength(const uint8_t* buf, int len) {
  int i = 0;
  while (i + 4 <= len && !(buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1 && buf[i + 3] == 0xB6)) i++;
  if (i + 4 > len) return 0;
  const int64_t code = Mpeg4StartCode(buf + i + 4, len - i - 4);
  return code < 0 ? 0 : static_cast<uint32_t>(i + 4 + code);
}
}  // namespace

int64_t Mpeg4StartCode(const uint8_t* buf, int64_t len) {
  for (int64_t i = 0; i + 4 <= len; i++) {
    if (buf[i] != 0 || buf[i + 1] != 0 || buf[i + 2] != 1) continue;
    uint8_t code = buf[i + 3];
    if (code == 0xB0 || code == 0xB3 || code == 0xB6 || code <= 0x2F) return i;
  }
  return -1;
}

int VopCodingType(const uint8_t* buf, int64_t len) {
  for (int64_t i = 0; i + 4 < len; i++)
    if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1 && buf[i + 3] == 0xB6) return buf[i + 4] >> 6;
  return -1;
}

MatchResult MP4VCodec::Search(const uint8_t* buf, int len, int maxscan) {
  return FirstOffset(buf, len, maxscan, 4, 1048576, IsStartCode);
}

MatchResult MP4VCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context || len < 4 || !IsStartCode(buf)) return r;
  r.chance = 1048576;
  // Only the candidate sample goes to the decoder, not the whole view.
  uint32_t length = SampleLength(buf, len);
  const int size = length ? static_cast<int>(length) : len;
  r.keyframe = VopCodingType(buf, size) == 0;
  if (!decoder) {
    // Without a decoder the start codes alone tell the sample.
    r.length = length;
    return r;
  }
  ScopedAvLogLevel quiet(AV_LOG_PANIC);
  auto frame = NewFrame();
  auto packet = zor::NewPacket();
  if (!frame || !frame.get()) return MatchResult();
  packet->data = const_cast<uint8_t*>(buf);
  packet->size = size;
  int ret = Codec::decode(context, packet.get(), frame.get());
  packet->data = nullptr;
  packet->size = 0;
  if (ret < 0) return MatchResult();
  r.length = length;
  r.duration = 0;
  return r;
}

}  // namespace mp4repair
}  // namespace zor
