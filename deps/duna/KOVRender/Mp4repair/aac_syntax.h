// AAC raw data blocks read without decoding: whether bytes can begin a frame of a stream with
// the given channels, rate and profile, and where a low-complexity frame ends.
#pragma once

#include <cstdint>

namespace zor {
namespace mp4repair {

struct AacLayout {
  int channels = 0;    // 0: not known (channel configuration in a program config element)
  int sampleRate = 0;  // 0: not known
  bool mainProfile = false;  // the only object type with prediction data in its channel streams
  bool lowComplexity = false;  // the object type whose every element the walk knows
  // Instance tags (bit per tag) that the stream's first channel elements carry; 0: any.
  uint16_t channelTags = 0;
};

// What an audio specific config says of the blocks.
struct AacConfig {
  int objectType = 0;  // 2: low complexity; 0: no config
  bool frames960 = false;  // frames of 960 samples, with band tables of their own
  int channelConfiguration = -1;  // 0: the layout is in a program config element; -1: no config
};
AacConfig ReadAacConfig(const uint8_t* config, int size);

// True when the first elements of the block are well formed for the layout: fill and data
// elements, then the channel element that the layout puts first, with a valid stream info.
bool AacBlockHeadValid(const uint8_t* buf, int len, const AacLayout& layout);

// The instance tag of the block's first channel element (behind its fill and data elements);
// -1 where the bytes end before it or another element comes first.
int AacFirstChannelTag(const uint8_t* buf, int len);

// The data or fill element that opens the block, as its type, tag and byte count
// ((type << 16) | (tag << 12) | count); -1 when another element opens it.
int64_t AacLeadingElement(const uint8_t* buf, int len);

enum class AacBlockKind {
  kFrame,    // every element read to the end element
  kNoFrame,  // the bytes break the syntax or end before the block does
  kUnknown,  // the layout or an element (coupling, program config) is one the walk does not read
};

struct AacBlockEnd {
  AacBlockKind kind = AacBlockKind::kUnknown;
  int length = 0;  // bytes of the block, end element and alignment included
};

// Coding tools the walk met, summed over the channel streams of the block.
struct AacBlockTools {
  int channelStreams = 0;
  int shortWindows = 0;
  int midSide = 0;
  int pulses = 0;
  int tns = 0;
  int noise = 0;
  int intensity = 0;
  int escapes = 0;
  int fills = 0;
};

// Walks a low-complexity raw data block's syntax elements to its end element: channel elements
// in the layout's order, section data, scale factors, pulse and noise shaping data and the
// spectral data with its Huffman codewords, signs and escapes.
AacBlockEnd AacRawBlockEnd(const uint8_t* buf, int len, const AacLayout& layout, AacBlockTools* tools = nullptr);

}  // namespace mp4repair
}  // namespace zor
