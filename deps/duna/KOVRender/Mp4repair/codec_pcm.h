// Uncompressed audio (and any sample description the factory does not know):
// claims one reference-sized chunk at any position with the lowest chance.
#pragma once

#include <cstdint>
#include <vector>

#include "codec.h"

namespace zor {
namespace mp4repair {

class PCMCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;
};

// Whether `frames` frames of linear audio of the context's sample format and channels begin at p
// (fewer where the bytes end): they follow each other smoothly, as sound does and compressed bytes
// or misaligned samples do not. -1 when not (and for formats it cannot read: companded, floating
// point; and with fewer than 32 frames at hand); else how far the steps between its first frames
// stand out of the usual ones: 0 where the sound really begins, more where other bytes come first.
// (A start one sample late still reads as sound when the channels carry the same signal.)
int64_t AudioBeginsAt(const uint8_t* p, int64_t n, const AVCodecContext* context, int64_t frames);

// How far apart the channels of each whole frame of linear audio at p lie (the sum of the steps
// between neighbouring channels): those of one instant lie closer than those of frames read out of
// step by whole samples. Empty for one channel and for formats it cannot read.
std::vector<int64_t> ChannelSpreads(const uint8_t* p, int64_t n, const AVCodecContext* context);

}  // namespace mp4repair
}  // namespace zor
