// Recogniser of QuickTime text samples.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class TEXTCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

}  // namespace mp4repair
}  // namespace zor
