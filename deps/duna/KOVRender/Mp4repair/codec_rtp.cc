/*
 * Recognises an RTP hint sample by walking its structure: a packet count and two zero bytes, then
 * for each packet a 12-byte header, optional extra data and 16-byte entries. A field that cannot
 * belong there rejects the candidate, while bytes that run out are reported through `cut`. The
 * chance grows with each packet and entry that fits.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "codec_rtp.h"

namespace zor {
namespace mp4repair {

MatchResult Codec::rtpMatch(const uint8_t* buf, int len, bool* cut) {
  MatchResult r;
  if (cut) *cut = false;
  if (len < 4 || buf[2] != 0 || buf[3] != 0) return r;
  // The bytes end inside a sample that fits a hint sample so far (its first RTP header byte included).
  auto runsOut = [&]() {
    // Nine bytes reach buf[8], the first packet's RTP byte; with fewer, only the count and two
    // zeros would speak for a sample.
    if (cut) *cut = len >= 9 && BE16(buf) > 0;
    return MatchResult();
  };
  int packets = BE16(buf);
  float chance = 1;
  int64_t dataEnd = 0;
  int64_t cursor = 4;
  for (int i = 0; i < packets; i++) {
    const uint8_t* p = buf + cursor;
    if (cursor + 4 < len && ((p[4] >> 6) != 2 || (p[4] & 3) != 0)) return MatchResult();
    if (cursor + 12 > len) return runsOut();
    chance *= 16;
    if ((p[5] & 0x7E) == 96) chance *= 64;
    int flags = BE16(p + 8);
    if (flags > 7) return MatchResult();
    int entries = BE16(p + 10);
    int64_t at = cursor + 12;
    if (flags & 4) {
      if (at + 4 > len) return runsOut();
      uint32_t extra = BE32(buf + at);
      if (extra > 1000 || extra < 4) return MatchResult();
      if (at + int64_t(extra) > len) return runsOut();
      at += extra;
    }
    for (int e = 0; e < entries; e++) {
      if (at + 16 > len) return runsOut();
      const uint8_t* entry = buf + at;
      switch (entry[0]) {
        case 0: break;
        case 1:
          if (entry[1] > 14) return MatchResult();
          break;
        case 2: {
          int dataLength = BE16(entry + 2);
          int offset = static_cast<int16_t>(BE16(entry + 8));
          // Offsets count from the end of the packet table, hence the sum below: one packet with
          // one entry ends at 4 + 12 + 16 = 32, so 100 bytes at offset 0 give a length of 132.
          if (entry[1] == 255) dataEnd = std::max<int64_t>(dataEnd, int64_t(dataLength) + offset);
          break;
        }
        case 3: return MatchResult();
        default: return MatchResult();
      }
      chance *= 64;
      at += 16;
    }
    cursor = at;
  }
  if (std::isinf(chance)) chance = std::numeric_limits<float>::max();
  int64_t length = dataEnd + cursor;
  r.length = length > 0 ? static_cast<uint32_t>(length) : 0;
  r.chance = chance;
  return r;
}

}  // namespace mp4repair
}  // namespace zor
