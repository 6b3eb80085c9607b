// Apple Lossless samples: the length is the frame's length in bits.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class ALACCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

// Bits of the ALAC frame at buf, walked with the stream's parameters from the
// "alac" magic cookie; -1 when the bytes are not a frame.
int64_t AlacFrameBits(const uint8_t* cookie, int cookieSize, const uint8_t* buf, int len);

}  // namespace mp4repair
}  // namespace zor
