// Track class of RTP hint tracks; their samples are recognised by Codec::rtpMatch.
#pragma once

#include "codec.h"

namespace zor {
namespace mp4repair {

class RTPCodec : public Codec {};

}  // namespace mp4repair
}  // namespace zor
