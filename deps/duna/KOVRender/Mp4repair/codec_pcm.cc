#include "codec_pcm.h"

namespace zor {
namespace mp4repair {

MatchResult PCMCodec::Match(const uint8_t*, int) {
  MatchResult r;
  r.length = stats.chunkSize > 0 ? static_cast<uint32_t>(stats.chunkSize) : 0;
  r.chance = 2;
  return r;
}

}  // namespace mp4repair
}  // namespace zor
