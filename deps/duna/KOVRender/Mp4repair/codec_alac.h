// Apple Lossless samples: the length is the frame's length in bits.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class ALACCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
  // Whether a frame of the reference's channels may begin at buf: its first element is the one
  // its channel count opens with, and the header's unused bits are clear (few other bytes are).
  bool HeadFits(const uint8_t* buf, int len) const;
};

}  // namespace mp4repair
}  // namespace zor
