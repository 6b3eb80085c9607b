#include "codec_mp4v.h"

#include <algorithm>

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
// A GOV's header is three bytes: the next start code (of its VOP or user data) follows behind it,
// after a few stuffing zeros at most. Sound bytes that only read as a GOV's code open nothing.
bool GovHeaderEnds(const uint8_t* p, int64_t len) {
  constexpr int64_t kHeader = 7, kStuffing = 4;
  if (len < kHeader + 3) return true;
  for (int64_t at = kHeader; at + 3 <= std::min(len, kHeader + kStuffing + 3); at++) {
    if (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1) return true;
    if (p[at] != 0) return false;
  }
  return false;
}
bool IsStartCode(const uint8_t* p, int64_t len) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0xB6 || (p[3] == 0xB3 && GovHeaderEnds(p, len)));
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

bool MP4VCodec::OpensWithHeaders(const uint8_t* buf, int64_t len) const {
  if (len < 4 || buf[0] != 0 || buf[1] != 0 || buf[2] != 1 || (buf[3] != 0xB0 && buf[3] > 0x2F) ||
      !stats.beginnings4.count(static_cast<int32_t>(BE32(buf))))
    return false;
  // Headers (visual object sequence and object, object layer, user data, GOV) lead to the VOP.
  constexpr int64_t kLongestHeaders = 4096;
  for (int64_t at = 4; at + 4 <= len && at < kLongestHeaders;) {
    const int64_t code = Mpeg4StartCode(buf + at, std::min(len, kLongestHeaders) - at);
    if (code < 0) return false;
    at += code;
    const uint8_t type = buf[at + 3];
    if (type == 0xB6) return true;
    if (type != 0xB0 && type != 0xB3 && type > 0x2F) return false;
    at += 4;
  }
  return false;
}

bool MP4VCodec::OpensSample(const uint8_t* buf, int64_t len) const {
  return (len >= 4 && IsStartCode(buf, len)) || OpensWithHeaders(buf, len);
}

uint32_t MP4VCodec::SampleLength(const uint8_t* buf, int len) const {
  int i = 0;
  while (i + 4 <= len && !(buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1 && buf[i + 3] == 0xB6)) i++;
  // A sample ends where the next picture's headers or VOP begin, after its own VOP; a start code
  // that opens no sample (bytes of uncompressed sound behind the picture) ends none.
  for (int64_t at = i + 4; at + 4 <= len;) {
    const int64_t code = Mpeg4StartCode(buf + at, len - at);
    if (code < 0) break;
    at += code;
    if (OpensSample(buf + at, len - at)) return static_cast<uint32_t>(at);
    at += 4;
  }
  return 0;
}

MatchResult MP4VCodec::Search(const uint8_t* buf, int len, int maxscan) {
  return FirstOffset(buf, len, maxscan, 4, 1048576, [&](const uint8_t* p) { return OpensSample(p, buf + len - p); });
}

MatchResult MP4VCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  if (!context || !OpensSample(buf, len)) return r;
  r.chance = 1048576;
  // Only the candidate sample goes to the decoder, not the whole view.
  uint32_t length = SampleLength(buf, len);
  // A VOP never holds 23 zero bits in a row: zeros in its place are damage that wrote over its
  // end (and the start code of what followed). The sample reaches into them, cut by zeros.
  constexpr int kZeroRun = 128;
  for (int at = 0, zeros = 0, end = length ? static_cast<int>(length) : len; at < end; at++)
    if (buf[at] != 0) {
      zeros = 0;
    } else if (++zeros == kZeroRun) {
      length = static_cast<uint32_t>(at - kZeroRun + 2);
      break;
    }
  const int size = length ? static_cast<int>(length) : len;
  const int type = VopCodingType(buf, size);
  r.keyframe = type == 0;
  // A B-VOP shows before the picture it follows in decode order: behind the I-VOP a track resumes at, it
  // refers to a lost one.
  r.leading = type == 2;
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
