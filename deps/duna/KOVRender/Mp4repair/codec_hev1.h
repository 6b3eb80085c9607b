// HEVC samples: runs of length-prefixed NAL units of one picture.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class HEV1Codec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

}  // namespace mp4repair
}  // namespace zor
