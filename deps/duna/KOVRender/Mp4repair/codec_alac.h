// Apple Lossless samples: the length is the frame's length in bits.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class ALACCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

}  // namespace mp4repair
}  // namespace zor
