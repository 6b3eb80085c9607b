// HEVC samples: runs of length-prefixed NAL units of one picture.
#pragma once

#include <cstdint>
#include <vector>

#include "codec.h"

namespace zor {
namespace mp4repair {

class HEV1Codec : public Codec {
 public:
  MatchResult Match(const uint8_t* buf, int len) override;

 private:
  // Whether the reference's video parameter sets allow one layer only; read once per context.
  bool SingleLayer();
  const AVCodecContext* layersContext_ = nullptr;
  bool singleLayer_ = false;
};

// Offsets of the header bytes of the slice units of a clean random access picture, in a sample of
// 4-byte length-prefixed units (of which `size` bytes are read); empty for any other picture.
std::vector<int64_t> CleanRandomAccessSlices(const uint8_t* sample, int64_t size);
// A slice unit's first header byte with its type made a broken link that may have leading pictures
// (BLA_W_LP): the picture opens a coded sequence of its own, as behind a splice.
inline uint8_t BrokenLinkHeader(uint8_t header) { return static_cast<uint8_t>((header & 0x81) | (16 << 1)); }

}  // namespace mp4repair
}  // namespace zor
