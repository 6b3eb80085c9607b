// The head of an AAC raw data block, read without decoding: whether bytes can begin a frame of a
// stream with the given channels, rate and profile.
#pragma once

#include <cstdint>

namespace zor {
namespace mp4repair {

struct AacLayout {
  int channels = 0;    // 0: not known (channel configuration in a program config element)
  int sampleRate = 0;  // 0: not known
  bool mainProfile = false;  // the only object type with prediction data in its channel streams
};

// True when the first elements of the block are well formed for the layout: fill and data
// elements, then the channel element that the layout puts first, with a valid stream info.
bool AacBlockHeadValid(const uint8_t* buf, int len, const AacLayout& layout);

}  // namespace mp4repair
}  // namespace zor
