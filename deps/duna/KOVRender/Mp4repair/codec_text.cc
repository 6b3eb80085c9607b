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

// End of the modifier boxes of known types that follow the text ending at `end`; `end` without one.
int64_t ModifiersEnd(const uint8_t* buf, int len, int64_t end) {
  int64_t last = end;
  while (end + 10 < len) {
    uint32_t size = BE32(buf + end);
    if (size > 4096 || size < 8) break;
    bool known = IsModifier(buf + end + 4);
    end += size;
    if (!known || end > len) break;
    last = end;
  }
  return last;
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
  const int t = BE16(buf);
  const bool whole = t <= std::min(len, 4096) && t + 2 <= len;
  const int64_t end = t + 2;
  // A text carries its style, font and other modifier boxes too: they belong to the sample.
  const int64_t modified = whole ? ModifiersEnd(buf, len, end) : end;
  if (fixedSize) {
    if (stats.beginnings4.begin()->first == key) {
      r.length = static_cast<uint32_t>(stats.chunkSize);
      r.chance = 1048576;
    } else if (modified > end) {
      // A text of another length (another chapter's title) shows by the boxes behind it.
      r.length = static_cast<uint32_t>(modified);
      r.chance = 1048576;
    }
    return r;
  }
  if (!whole) return r;
  if (buf[t + 1] != 0) r.chance = 256;
  auto it = stats.beginnings4.find(key);
  if (t < 128 || it != stats.beginnings4.end()) {
    if (it == stats.beginnings4.end()) it = stats.beginnings4.emplace(key, 0.0f).first;
    r.chance = it->second;
    r.length = static_cast<uint32_t>(modified);
    if (modified > end) r.chance = std::max(r.chance, 1048576.0f);
    return r;
  }
  // A long text of an unknown beginning without modifier boxes tells no length: no sample.
  if (modified > end) {
    r.chance = 1048576;
    r.length = static_cast<uint32_t>(modified);
  } else {
    r.chance = 0;
  }
  return r;
}

}  // namespace mp4repair
}  // namespace zor
