#include "codec_pcm.h"

namespace zor {
namespace mp4repair {

MatchResult PCMCodec::Match(const uint8_t*, int len) {
  MatchResult r;
  r.length = stats.chunkSize > 0 ? static_cast<uint32_t>(stats.chunkSize) : 0;
  // The last chunk of a recording is often shorter: what is left, in whole audio frames.
  if (len >= 0 && r.length > static_cast<uint32_t>(len)) {
    int frame = pcmFrameSize > 0 ? pcmFrameSize : 1;
    r.length = static_cast<uint32_t>(len - len % frame);
  }
  r.chance = 2;
  return r;
}

}  // namespace mp4repair
}  // namespace zor
