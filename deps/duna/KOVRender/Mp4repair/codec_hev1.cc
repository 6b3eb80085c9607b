#include "codec_hev1.h"

namespace zor {
namespace mp4repair {
namespace {
constexpr uint32_t kSliceTypesMask = 0x280303;  // types 0, 1, 8, 9, 19, 21
bool InMask(int type) { return type < 32 && ((kSliceTypesMask >> type) & 1); }
// Units that open the next access unit when they follow a slice: VPS, SPS, PPS, AUD, prefix SEI.
bool StartsAccessUnit(int type) { return (type >= 32 && type <= 35) || type == 39; }
}  // namespace

MatchResult HEV1Codec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  int64_t remaining = len;
  int64_t total = 0;
  bool first = true;
  bool sliceSeen = false;
  int previousKey = 0;
  const uint8_t* p = buf;
  while (remaining >= 4 && p[0] == 0) {
    int64_t size = 4 + ((int64_t(p[1]) << 16) | (p[2] << 8) | p[3]);
    if (remaining < size || size < 6) break;
    int h0 = p[4], h1 = p[5];
    if ((h0 & 0x80) || h0 > 81) break;
    int type = h0 >> 1;
    int temporal = h1 & 7;
    if (type == 37 && temporal != 0) break;
    int key = (h1 >> 5) | ((h0 & 1) << 6);
    bool slice = false;
    if (type != 37 && temporal != 0) {
      slice = InMask(type);
      bool firstSlice = slice && size > 6 && (p[6] & 0x80);
      if (slice) {
        // A new picture starts with a first slice segment or a change of layer.
        if (sliceSeen && (firstSlice || key != previousKey)) break;
      } else if (sliceSeen && StartsAccessUnit(type)) {
        break;
      } else if (type == 35 && !first) {
        break;
      }
    } else if (type != 37) {
      break;
    }
    if (type == 19 || type == 20) r.keyframe = true;
    if (slice) sliceSeen = true;
    total += size;
    r.length = static_cast<uint32_t>(total);
    remaining -= size;
    if (remaining == 0) break;
    r.chance = 1e10f;
    first = false;
    previousKey = key;
    p += size;
  }
  return r;
}

}  // namespace mp4repair
}  // namespace zor
