#include "codec_text.h"

#include <algorithm>
#include <cstring>

namespace zor {
namespace mp4repair {
namespace {
const char* const kModifiers[] = {"encd", "styl", "ftab", "hlit", "hclr", "drpo", "drpt", "imag", "metr"};

bool IsModifier(const uint8_t* p) {
  for (const char* m : kModifiers)
    if (memcmp(p, m, 4) == 0) return true;
  return false;
}
}  // namespace

MatchResult TEXTCodec::Match(const uint8_t* buf, int len) {
  MatchResult r;
  const bool fixedSize = stats.chunkSize != 0 && stats.beginnings4.size() == 1;
  // The last two bytes of the data: an empty sample (a length of 0) or the start of a cut one.
  if (len == 2 && BE16(buf) == 0 && (!fixedSize || stats.chunkSize == 2)) {
    r.length = 2;
    r.chance = 1;
    r.onlyInTurn = true;
    return r;
  }
  if (len < 4) return r;
  int32_t key = static_cast<int32_t>(BE32(buf));
  if (fixedSize) {
    if (stats.beginnings4.begin()->first == key) {
      r.length = static_cast<uint32_t>(stats.chunkSize);
      r.chance = 1048576;
    }
    return r;
  }
  int t = BE16(buf);
  if (t > std::min(len, 4096)) return r;
  if (t + 2 > len) return r;
  if (buf[t + 1] != 0) r.chance = 256;
  int64_t end = t + 2;
  auto it = stats.beginnings4.find(key);
  if (t < 128 || it != stats.beginnings4.end()) {
    if (it == stats.beginnings4.end()) it = stats.beginnings4.emplace(key, 0.0f).first;
    r.chance = it->second;
    r.length = static_cast<uint32_t>(end);
    return r;
  }
  while (end + 10 < len) {
    uint32_t size = BE32(buf + end);
    if (size > 4096 || size < 8) break;
    bool known = IsModifier(buf + end + 4);
    end += size;
    if (!known || end > len) break;
    r.chance = 1048576;
    r.length = static_cast<uint32_t>(end);
  }
  // A long text of an unknown beginning without modifier boxes tells no length: no sample.
  if (r.length == 0) r.chance = 0;
  return r;
}

}  // namespace mp4repair
}  // namespace zor
