// The size of an AC-3 frame, read from its header, for stepping over frames of a track left out.
#pragma once

#include <cstdint>

namespace zor {
namespace mp4repair {

// The length of the whole AC-3 frame at p (its sync word, a size its header's rate and size codes
// give, within m bytes, and its check word) where one is there; else 0.
int64_t Ac3FrameLength(const uint8_t* p, int64_t m);

}  // namespace mp4repair
}  // namespace zor
