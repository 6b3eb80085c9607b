// MPEG-4 Part 2 video samples: VOP or GOV start codes, checked by decoding when the track has a
// decoder.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class MP4VCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  MatchResult Search(const uint8_t* buf, int len, int maxscan) override;
};

}  // namespace mp4repair
}  // namespace zor
