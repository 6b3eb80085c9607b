// Uncompressed audio (and any sample description the factory does not know):
// claims one reference-sized chunk at any position with the lowest chance.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class PCMCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

}  // namespace mp4repair
}  // namespace zor
